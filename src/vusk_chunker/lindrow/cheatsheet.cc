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

py::object steal(PyObject* p) {
  if (p == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(p);
}

bool truth(PyObject* value) {
  int r = PyObject_IsTrue(value);
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

py::object get_attr(PyObject* obj, PyObject* name) { return steal(PyObject_GetAttr(obj, name)); }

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
  return truth(steal(PyObject_RichCompare(index, next.ptr(), Py_EQ)).ptr());
}

// One open block. Its text stays a list of pieces while they are all texts.
class OpenBlock {
 public:
  OpenBlock(py::object tag, py::object content, py::object last)
      : tag_(std::move(tag)), last_(std::move(last)) {
    add(std::move(content));
  }
  PyObject* tag() const { return tag_.ptr(); }
  PyObject* last() const { return last_.ptr(); }
  void append(const char* separator, py::object content, py::object index) {
    add(utf8(separator));
    add(std::move(content));
    last_ = std::move(index);
  }
  py::object text() {
    flush();
    return text_;
  }

 private:
  void add(py::object piece) {
    if (PyUnicode_Check(piece.ptr()) && (text_.is_none() || PyUnicode_Check(text_.ptr()))) {
      pieces_.push_back(std::move(piece));
      return;
    }
    // A content that is no text is added as `+` would add it.
    flush();
    text_ = text_.is_none() ? piece : steal(PyNumber_Add(text_.ptr(), piece.ptr()));
  }
  void flush() {
    if (pieces_.empty()) return;
    py::list list;
    if (!text_.is_none()) list.append(text_);
    for (py::object& p : pieces_) list.append(p);
    pieces_.clear();
    text_ = steal(PyUnicode_Join(utf8("").ptr(), list.ptr()));
  }

  py::object tag_;
  py::object last_;
  py::object text_ = py::none();  // the text before `pieces_`, once a piece was no text
  std::vector<py::object> pieces_;
};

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
  py::object tag() { return get_attr(node_.ptr(), interned().tag); }
  py::object chunk_index() { return get_attr(node_.ptr(), interned().chunk_index); }
  py::object content() { return get_attr(node_.ptr(), interned().content); }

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
  std::vector<Block> blocks;
  std::unique_ptr<OpenBlock> open;
  while (source.next()) {
    py::object tag = source.tag();
    if (!open || truth(steal(PyObject_RichCompare(open->tag(), tag.ptr(), Py_NE)).ptr())) {
      if (open) blocks.push_back({py::reinterpret_borrow<py::object>(open->tag()), open->text()});
      py::object content = source.content();
      py::object index = source.chunk_index();
      open = std::make_unique<OpenBlock>(tag, content, index);
      continue;
    }
    py::object index = source.chunk_index();
    const char* separator = follows(index.ptr(), open->last()) ? text::kLineFeed
                                                                : text::kGapSeparator;
    open->append(separator, source.content(), index);
  }
  if (open) blocks.push_back({py::reinterpret_borrow<py::object>(open->tag()), open->text()});
  return blocks;
}

py::object to_int(PyObject* value) { return steal(PyNumber_Long(value)); }

// Sort by index, stable; the indices are exact ints, so comparing them runs no user code.
std::vector<const NodeValues*> sorted_by_index(const std::vector<NodeValues>& nodes) {
  std::vector<const NodeValues*> order;
  order.reserve(nodes.size());
  std::vector<std::pair<long long, const NodeValues*>> keyed;
  keyed.reserve(nodes.size());
  bool small = true;
  for (const NodeValues& n : nodes) {
    order.push_back(&n);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(n.chunk_index.ptr(), &overflow);
    if (overflow != 0) small = false;
    keyed.emplace_back(v, &n);
  }
  if (small) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
    return order;
  }
  std::stable_sort(order.begin(), order.end(), [](const NodeValues* a, const NodeValues* b) {
    int r = PyObject_RichCompareBool(a->chunk_index.ptr(), b->chunk_index.ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
  });
  return order;
}

bool same_index(const NodeValues* a, const NodeValues* b) {
  int r = PyObject_RichCompareBool(a->chunk_index.ptr(), b->chunk_index.ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

}  // namespace

std::vector<NodeValues> read_chunk_nodes(PyObject* chunk_dicts) {
  const Names& names = interned();
  std::vector<NodeValues> nodes;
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
  if (!truth(relevant_chunks)) {
    lookup_name(PyModule_GetDict(module), names::kPrint)(utf8(text::kEmptyInputNotice));
    return utf8("");
  }
  std::vector<NodeValues> nodes = read_chunk_nodes(relevant_chunks);
  // All nodes carry the one tag, so sorting by (tag, index) sorts by index, and a
  // repeated index shows as two neighbours. Nothing the caller wrote runs in between,
  // so testing after the sort reports what testing before it would.
  std::vector<const NodeValues*> order = sorted_by_index(nodes);
  for (size_t i = 1; i < order.size(); ++i) {
    if (same_index(order[i - 1], order[i])) raise_exception(text::kDuplicateChunk);
  }
  ValuesSource source(order, utf8(text::kCheatsheetTag));
  std::vector<Block> blocks = render(source);
  if (blocks.empty()) raise_exception(text::kNoBlock);
  return blocks.front().text;
}

}  // namespace vusk::lindrow
