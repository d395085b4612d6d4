// Document text chunking: the document's text and tables into indented content and
// table trees.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::text_chunking {

namespace py = pybind11;

// (indented_content, tabletrees, total)
py::object chunk_document_content(const run::RunContext& ctx, py::handle content,
                                  py::handle tables, py::handle chunking_params);

}  // namespace vusk::quarvel::text_chunking
