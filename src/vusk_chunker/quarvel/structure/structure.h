// Structure parsing and merging: indented content and table trees into the chunk list.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::structure {

namespace py = pybind11;

// The merged list of chunks. `special_debug` only adds printed diagnostics.
py::object chunk_document(const run::RunContext& ctx, py::handle indented_content,
                          py::handle tabletrees, py::handle special_debug);

}  // namespace vusk::quarvel::structure
