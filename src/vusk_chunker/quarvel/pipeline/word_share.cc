// How much of the document's text the chunks keep: an outline that left text out is
// otherwise returned as if whole.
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

}  // namespace

KeptWords count_kept_words(const RunContext& ctx, py::handle content, py::handle chunks) {
  const Words words(ctx);
  Multiset wanted;
  KeptWords out{0, 0};
  words.each_word(content, [&](py::handle w) {
    wanted.add(w);
    ++out.total;
  });
  // The chunks' texts, joined by line feeds into batches of about one piece each.
  py::str text_key = utf8(::vusk::keys::kText);
  py::str joiner = utf8(text::kChunkTextJoiner);
  py::list batch;
  Py_ssize_t batch_length = 0;
  auto flush = [&] {
    if (PyList_GET_SIZE(batch.ptr()) == 0) return;
    words.each_word(joiner.attr("join")(batch), [&](py::handle w) {
      if (wanted.take(w)) ++out.kept;
    });
    batch = py::list();
    batch_length = 0;
  };
  for (py::handle chunk : chunks) {
    py::object chunk_text = steal(PyObject_Str(chunk[text_key].ptr()));
    batch_length += PyUnicode_GET_LENGTH(chunk_text.ptr()) + 1;
    batch.append(std::move(chunk_text));
    if (batch_length >= kPieceLength) flush();
  }
  flush();
  return out;
}

void report_kept_words(const RunContext& ctx, py::handle content, py::handle chunks) {
  KeptWords words = count_kept_words(ctx, content, chunks);
  if (words.kept >= words.total) return;
  // Tenths of a percent, rounded down, so a loss never shows as 100.0 %.
  const long long tenths = static_cast<long long>(words.kept) * 1000 / words.total;
  py::str share = utf8(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
  ctx.ns.print(fill(text::kKeptWordsNotice, {{"share", share},
                                             {"kept", py::int_(words.kept)},
                                             {"total", py::int_(words.total)}}));
}

}  // namespace vusk::quarvel::pipeline
