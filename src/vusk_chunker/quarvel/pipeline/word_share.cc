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

// The words of `text` with every marker taken out, lower-cased.
py::list marker_free_words(py::handle markers, py::handle word, py::handle text) {
  py::object plain = markers.attr("sub")(utf8(text::kMarkerReplacement), text);
  py::object found = word.attr("findall")(plain.attr("lower")());
  if (PyList_CheckExact(found.ptr())) return py::reinterpret_borrow<py::list>(found);
  return steal<py::list>(PySequence_List(found.ptr()));
}

}  // namespace

KeptWords count_kept_words(const RunContext& ctx, py::handle content, py::handle chunks) {
  py::object re = ctx.ns.get(names::kRe);
  py::object markers = re.attr("compile")(fill(text::kAnyMarkerPattern,
                                               {{"table", ctx.table_marker_pattern},
                                                {"image", ctx.image_marker_pattern},
                                                {"page", ctx.page_marker_pattern},
                                                {"standalone", ctx.standalone_marker},
                                                {"section_end", ctx.image_section_end}}));
  py::object word = re.attr("compile")(utf8(text::kWordPattern));

  // The document's words as a multiset: one slot per distinct word, its count beside.
  py::list wanted = marker_free_words(markers, word, content);
  py::dict slot_of;
  std::vector<Py_ssize_t> count;
  for (py::handle w : wanted) {
    PyObject* slot = PyDict_GetItemWithError(slot_of.ptr(), w.ptr());
    if (slot) {
      ++count[PyLong_AsSsize_t(slot)];
      continue;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::int_ next(count.size());
    if (PyDict_SetItem(slot_of.ptr(), w.ptr(), next.ptr()) < 0) throw py::error_already_set();
    count.push_back(1);
  }

  py::list texts;
  py::str text_key = utf8(::vusk::keys::kText);
  for (py::handle chunk : chunks) texts.append(steal(PyObject_Str(chunk[text_key].ptr())));
  py::object joined = utf8(text::kChunkTextJoiner).attr("join")(texts);

  KeptWords out{0, PyList_GET_SIZE(wanted.ptr())};
  for (py::handle w : marker_free_words(markers, word, joined)) {
    PyObject* slot = PyDict_GetItemWithError(slot_of.ptr(), w.ptr());
    if (!slot) {
      if (PyErr_Occurred()) throw py::error_already_set();
      continue;
    }
    Py_ssize_t& left = count[PyLong_AsSsize_t(slot)];
    if (left > 0) {
      --left;
      ++out.kept;
    }
  }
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
