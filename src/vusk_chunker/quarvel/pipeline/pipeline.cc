// process(archive_path, config): one run from the archive to the chunk sets.
#include "quarvel/pipeline/pipeline.h"

#include <array>

#include "quarvel/chunk_sets/chunk_sets.h"
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/structure/structure.h"
#include "quarvel/text_chunking/text_chunking.h"

namespace vusk::quarvel::pipeline {

namespace {

// a, b, c = value, with the interpreter's own errors for a wrong count.
std::array<py::object, 3> unpack3(py::handle value) {
  py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(value.ptr()));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                   Py_TYPE(value.ptr())->tp_name);
    }
    throw py::error_already_set();
  }
  std::array<py::object, 3> out;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
    if (!out[i]) {
      if (PyErr_Occurred()) throw py::error_already_set();
      PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 3, got %zu)", i);
      throw py::error_already_set();
    }
  }
  py::object extra = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
  if (extra) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 3)");
    throw py::error_already_set();
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return out;
}

}  // namespace

py::object process(const Namespace& ns, py::handle archive_path, py::handle config) {
  RunContext ctx = run::make_run_context(ns, archive_path);
  return with_generic_error(text::kProcessError, [&]() -> py::object {
    auto [content, tables, metadata] = unpack3(extract_archive(ns, ctx.archive_path));
    py::object original_file_type = metadata.attr("get")(utf8(text::kFileTypeKey));
    py::dict chunking_params = build_chunking_params(ctx, config, original_file_type);
    auto [indented_content, tabletrees, total] = unpack3(
        text_chunking::chunk_document_content(ctx, content, tables, chunking_params));
    py::object encoding_model_name = chunking_params[utf8(text::kEncodingModel)];
    py::object chunks =
        structure::chunk_document(ctx, indented_content, tabletrees, Py_False);
    py::object chunk_sets =
        chunk_sets::assemble_chunk_sets(ctx, chunks, encoding_model_name, Py_False);
    py::dict result;
    result[text::kResultChunks] = chunks;
    result[text::kResultChunkSets] = chunk_sets;
    result[text::kResultTotal] = total;
    return std::move(result);
  });
}

}  // namespace vusk::quarvel::pipeline
