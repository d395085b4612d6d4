// Chunk-set assembly: the chunks grouped into sets under token limits.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::chunk_sets {

namespace py = pybind11;

// The list of chunk sets; an empty chunk list is an error.
py::object assemble_chunk_sets(const run::RunContext& ctx, py::handle chunks,
                               py::handle encoding_model_name, py::handle special_debug);

}  // namespace vusk::quarvel::chunk_sets
