// generate_cheatsheet: the selected chunks' texts in index order, joined by a line feed
// where two indices follow each other and by the gap separator elsewhere.
#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "lindrow/constants.h"
#include "lindrow/lindrow.h"

namespace vusk::lindrow {

namespace {



// `index == last + 1`, without arithmetic objects for ints that fit a machine word.
bool follows(PyObject* index, PyObject* last) {
  if (PyLong_CheckExact(index) && PyLong_CheckExact(last)) {
    int o1 = 0, o2 = 0;
    long long a = PyLong_AsLongLongAndOverflow(index, &o1);
    long long b = PyLong_AsLongLongAndOverflow(last, &o2);
    if (o1 == 0 && o2 == 0 && b < LLONG_MAX) return a == b + 1;
  }
  py::int_ one(1);
  py::object next = steal(PyNumber_Add(last, one.ptr()));
  return is_true(steal(PyObject_RichCompare(index, next.ptr(), Py_EQ)).ptr());
}

// One open block. Its text stays a list of pieces while they are all texts.
class OpenBlock {
 public:
  OpenBlock(py::object tag, py::object content, py::object last)
      : tag_(std::move(tag)), last_(std::move(last)) {
    add(content.ptr());
  }
  PyObject* tag() const { return tag_.ptr(); }
  PyObject* last() const { return last_.ptr(); }
  void append(PyObject* separator, PyObject* content, py::object index) {
    add(separator);
    add(content);
    last_ = std::move(index);
  }
  py::object text() {
    flush();
    return text_;
  }

 private:
  void add(PyObject* piece) {
    if (PyUnicode_Check(piece) && (text_.is_none() || PyUnicode_Check(text_.ptr()))) {
      if (PyList_Append(pieces_.ptr(), piece) < 0) throw py::error_already_set();
      return;
    }
    // A content that is no text is added as `+` would add it.
    flush();
    text_ = text_.is_none() ? py::reinterpret_borrow<py::object>(piece)
                            : steal(PyNumber_Add(text_.ptr(), piece));
  }
  void flush() {
    if (PyList_GET_SIZE(pieces_.ptr()) == 0) return;
    if (!text_.is_none() && PyList_Insert(pieces_.ptr(), 0, text_.ptr()) < 0) {
      throw py::error_already_set();
    }
    text_ = steal(PyUnicode_Join(py::str().ptr(), pieces_.ptr()));
    pieces_ = py::list();
  }

  py::object tag_;
  py::object last_;
  py::object text_ = py::none();  // the text before `pieces_`, once a piece was no text
  py::list pieces_;
};

// Python's `a != b` for two tags; one str object is always equal to itself.
bool differ(PyObject* a, PyObject* b) {
  if (a == b && PyUnicode_CheckExact(a)) return false;
  return is_true(steal(PyObject_RichCompare(a, b, Py_NE)).ptr());
}

// Source over the converted chunks of generate_cheatsheet: one tag for all.
class ValuesSource {
 public:
  ValuesSource(const std::vector<const NodeValues*>& nodes, py::object tag)
      : nodes_(nodes), tag_(std::move(tag)) {}
  bool next() { return ++pos_ < nodes_.size(); }
  py::object tag() { return tag_; }
  py::object chunk_index() { return nodes_[pos_]->chunk_index; }
  py::object content() { return nodes_[pos_]->content; }

 private:
  const std::vector<const NodeValues*>& nodes_;
  py::object tag_;
  size_t pos_ = static_cast<size_t>(-1);
};

// Source over any iterable of node-like objects: attributes are read when needed.
class ObjectSource {
 public:
  explicit ObjectSource(PyObject* iterable) : it_(steal(PyObject_GetIter(iterable))) {}
  bool next() {
    PyObject* node = PyIter_Next(it_.ptr());
    if (node == nullptr) {
      if (PyErr_Occurred()) throw py::error_already_set();
      return false;
    }
    node_ = py::reinterpret_steal<py::object>(node);
    return true;
  }
  py::object tag() { return py::getattr(node_, interned().tag); }
  py::object chunk_index() { return py::getattr(node_, interned().chunk_index); }
  py::object content() { return py::getattr(node_, interned().content); }

 private:
  py::object it_;
  py::object node_;
};

struct Block {
  py::object tag;
  py::object text;
};

// render_cheatsheet_blocks: each run of one tag becomes a block.
template <class Source>
std::vector<Block> render(Source& source) {
  py::str line_feed = utf8(text::kLineFeed);
  py::str gap = utf8(text::kGapSeparator);
  std::vector<Block> blocks;
  std::unique_ptr<OpenBlock> open;
  while (source.next()) {
    py::object tag = source.tag();
    if (!open || differ(open->tag(), tag.ptr())) {
      if (open) blocks.push_back({py::reinterpret_borrow<py::object>(open->tag()), open->text()});
      py::object content = source.content();
      py::object index = source.chunk_index();
      open = std::make_unique<OpenBlock>(tag, content, index);
      continue;
    }
    py::object index = source.chunk_index();
    PyObject* separator = follows(index.ptr(), open->last()) ? line_feed.ptr() : gap.ptr();
    open->append(separator, source.content().ptr(), std::move(index));
  }
  if (open) blocks.push_back({py::reinterpret_borrow<py::object>(open->tag()), open->text()});
  return blocks;
}

py::object to_int(PyObject* value) { return steal(PyNumber_Long(value)); }

// Sorted by index, stable, and whether an index repeats. The indices are exact ints, so
// comparing them runs no code of the caller.
struct SortedNodes {
  std::vector<const NodeValues*> order;
  bool repeated = false;
};

SortedNodes sort_by_index(const std::vector<NodeValues>& nodes) {
  SortedNodes out;
  std::vector<std::pair<long long, const NodeValues*>> keyed;
  keyed.reserve(nodes.size());
  bool small = true;
  for (const NodeValues& n : nodes) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(n.chunk_index.ptr(), &overflow);
    if (overflow != 0) small = false;
    keyed.emplace_back(v, &n);
  }
  out.order.reserve(nodes.size());
  if (small) {
    auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Chunks from a selection come in index order already.
    if (!std::is_sorted(keyed.begin(), keyed.end(), less)) {
      std::stable_sort(keyed.begin(), keyed.end(), less);
    }
    for (size_t i = 0; i < keyed.size(); ++i) {
      if (i > 0 && keyed[i].first == keyed[i - 1].first) out.repeated = true;
      out.order.push_back(keyed[i].second);
    }
    return out;
  }
  for (const NodeValues& n : nodes) out.order.push_back(&n);
  auto compare = [](const NodeValues* a, const NodeValues* b, int op) {
    int r = PyObject_RichCompareBool(a->chunk_index.ptr(), b->chunk_index.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
  };
  std::stable_sort(out.order.begin(), out.order.end(),
                   [&](const NodeValues* a, const NodeValues* b) { return compare(a, b, Py_LT); });
  for (size_t i = 1; i < out.order.size(); ++i) {
    if (compare(out.order[i - 1], out.order[i], Py_EQ)) out.repeated = true;
  }
  return out;
}

}  // namespace

std::vector<NodeValues> read_chunk_nodes(PyObject* chunk_dicts) {
  const Names& names = interned();
  std::vector<NodeValues> nodes;
  if (PyList_CheckExact(chunk_dicts)) nodes.reserve(static_cast<size_t>(PyList_GET_SIZE(chunk_dicts)));
  py::object it = steal(PyObject_GetIter(chunk_dicts));
  while (PyObject* raw = PyIter_Next(it.ptr())) {
    py::object chunk = py::reinterpret_steal<py::object>(raw);
    // Read and converted in this order, so the first bad entry is the one reported.
    py::object index = to_int(steal(PyObject_GetItem(chunk.ptr(), names.key_index)).ptr());
    py::object depth = to_int(steal(PyObject_GetItem(chunk.ptr(), names.key_depth)).ptr());
    py::object content = steal(PyObject_Str(steal(PyObject_GetItem(chunk.ptr(), names.key_text)).ptr()));
    nodes.push_back({std::move(index), std::move(depth), std::move(content)});
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return nodes;
}

py::list build_chunk_nodes(PyObject* chunk_dicts, PyObject* tag, PyObject* node_class) {
  py::list result;
  py::handle cls(node_class);
  for (NodeValues& n : read_chunk_nodes(chunk_dicts)) {
    result.append(cls(py::arg("chunk_index") = n.chunk_index, py::arg("tag") = py::handle(tag),
                      py::arg("depth") = n.depth, py::arg("content") = n.content));
  }
  return result;
}

py::list render_cheatsheet_blocks(PyObject* content_chunks) {
  ObjectSource source(content_chunks);
  py::list result;
  for (Block& b : render(source)) {
    py::dict block;
    block[text::kBlockTagKey] = b.tag;
    block[text::kBlockTextKey] = b.text;
    result.append(block);
  }
  return result;
}

py::object generate_cheatsheet(PyObject* module, PyObject* relevant_chunks) {
  if (!is_true(relevant_chunks)) {
    lookup_name(PyModule_GetDict(module), names::kPrint)(utf8(text::kEmptyInputNotice));
    return utf8("");
  }
  std::vector<NodeValues> nodes = read_chunk_nodes(relevant_chunks);
  // All nodes carry the one tag, so sorting by (tag, index) sorts by index, and a
  // repeated index shows as two neighbours. Nothing the caller wrote runs in between,
  // so testing after the sort reports what testing before it would.
  SortedNodes sorted = sort_by_index(nodes);
  if (sorted.repeated) raise_exception(text::kDuplicateChunk);
  ValuesSource source(sorted.order, utf8(text::kCheatsheetTag));
  std::vector<Block> blocks = render(source);
  if (blocks.empty()) raise_exception(text::kNoBlock);
  return blocks.front().text;
}

}  // namespace vusk::lindrow
