// How much of the document's text the chunks keep, and what they hold that it does not:
// an outline that left text out, or made text up, is otherwise returned as if sound.
#include <string>
#include <vector>

#include "common/chunk_keys.h"
#include "common/text_format.h"
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/run/names.h"

namespace vusk::quarvel::pipeline {

namespace {

// Texts are read in pieces of about this many characters, cut at a line feed (no word
// and no marker spans one), so the word lists of a large document never exist whole.
constexpr Py_ssize_t kPieceLength = 1 << 16;

// The words of texts with every marker taken out, lower-cased, one piece at a time.
class Words {
 public:
  explicit Words(const RunContext& ctx) {
    py::object re = ctx.ns.get(names::kRe);
    markers_ = re.attr("compile")(fill(text::kAnyMarkerPattern,
                                       {{"table", ctx.table_marker_pattern},
                                        {"image", ctx.image_marker_pattern},
                                        {"page", ctx.page_marker_pattern},
                                        {"standalone", ctx.standalone_marker},
                                        {"section_end", ctx.image_section_end}}));
    word_ = re.attr("compile")(utf8(text::kWordPattern));
    blank_ = utf8(text::kMarkerReplacement);
  }

  // Calls each(word) for every word of `text`, in order.
  template <class Each>
  void each_word(py::handle text, Each&& each) const {
    const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
    if (length < 0) throw py::error_already_set();
    Py_ssize_t start = 0;
    while (start < length) {
      Py_ssize_t end = length;
      if (length - start > kPieceLength) {
        Py_ssize_t cut = PyUnicode_FindChar(text.ptr(), '\n', start + kPieceLength, length, 1);
        if (cut == -2) throw py::error_already_set();
        if (cut >= 0) end = cut + 1;
      }
      py::object piece = steal(PyUnicode_Substring(text.ptr(), start, end));
      py::object plain = markers_.attr("sub")(blank_, piece);
      py::object found = word_.attr("findall")(plain.attr("lower")());
      for (py::handle w : found) each(w);
      start = end;
    }
  }

 private:
  py::object markers_, word_, blank_;
};

// One slot per distinct word of the document, and how many of it are still unmatched.
// A copy shares the slots and counts on its own, so add() comes before any copy.
class Multiset {
 public:
  void add(py::handle w) {
    PyObject* slot = PyDict_GetItemWithError(slot_of_.ptr(), w.ptr());
    if (slot) {
      ++count_[PyLong_AsSsize_t(slot)];
      return;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::int_ next(count_.size());
    if (PyDict_SetItem(slot_of_.ptr(), w.ptr(), next.ptr()) < 0) throw py::error_already_set();
    count_.push_back(1);
  }

  // Takes one of `w` out; false when none is left.
  bool take(py::handle w) {
    PyObject* slot = PyDict_GetItemWithError(slot_of_.ptr(), w.ptr());
    if (!slot) {
      if (PyErr_Occurred()) throw py::error_already_set();
      return false;
    }
    Py_ssize_t& left = count_[PyLong_AsSsize_t(slot)];
    if (left == 0) return false;
    --left;
    return true;
  }

 private:
  py::dict slot_of_;
  std::vector<Py_ssize_t> count_;
};

// Chunk texts joined by line feeds into batches of about one piece each.
class Batch {
 public:
  // Adds a text; true when the batch is full.
  bool add(py::object text) {
    length_ += PyUnicode_GET_LENGTH(text.ptr()) + 1;
    texts_.append(std::move(text));
    return length_ >= kPieceLength;
  }

  template <class Each>
  void flush(const Words& words, Each&& each) {
    if (PyList_GET_SIZE(texts_.ptr()) == 0) return;
    words.each_word(utf8(text::kChunkTextJoiner).attr("join")(texts_), each);
    texts_ = py::list();
    length_ = 0;
  }

 private:
  py::list texts_;
  Py_ssize_t length_ = 0;
};

// Tenths of a percent, rounded down, as text: a share below 100 % never shows as 100.0.
py::str percent_text(Py_ssize_t part, Py_ssize_t whole) {
  const long long tenths = static_cast<long long>(part) * 1000 / whole;
  return utf8(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
}

}  // namespace

WordCounts count_words(const RunContext& ctx, py::handle content, py::handle chunks) {
  const Words words(ctx);
  Multiset wanted;
  WordCounts out{};
  words.each_word(content, [&](py::handle w) {
    wanted.add(w);
    ++out.total;
  });
  Multiset in_text = wanted;
  auto keep = [&](py::handle w) {
    if (wanted.take(w)) ++out.kept;
  };
  // A table's rows repeat its column names, so only the other chunks are checked for
  // words the document does not hold.
  auto outside_tables = [&](py::handle w) {
    keep(w);
    ++out.outside_tables;
    if (!in_text.take(w)) ++out.added;
  };
  py::str text_key = utf8(::vusk::keys::kText);
  py::str label_key = utf8(::vusk::keys::kTableLabel);
  Batch table_rows, others;
  for (py::handle chunk : chunks) {
    py::object chunk_text = steal(PyObject_Str(chunk[text_key].ptr()));
    if (chunk.attr("get")(label_key).is_none()) {
      if (others.add(std::move(chunk_text))) others.flush(words, outside_tables);
    } else if (table_rows.add(std::move(chunk_text))) {
      table_rows.flush(words, keep);
    }
  }
  table_rows.flush(words, keep);
  others.flush(words, outside_tables);
  return out;
}

void report_kept_words(const RunContext& ctx, py::handle content, py::handle chunks) {
  WordCounts words = count_words(ctx, content, chunks);
  if (words.kept < words.total) {
    ctx.ns.print(fill(text::kKeptWordsNotice, {{"share", percent_text(words.kept, words.total)},
                                               {"kept", py::int_(words.kept)},
                                               {"total", py::int_(words.total)}}));
  }
  if (words.added > 0) {
    ctx.ns.print(fill(text::kAddedWordsNotice,
                      {{"extra", py::int_(words.added)},
                       {"share", percent_text(words.added, words.outside_tables)}}));
  }
}

}  // namespace vusk::quarvel::pipeline
