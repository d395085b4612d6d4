// Document text chunking: the document's text and tables into indented content and
// table trees.
#pragma once

#include <vector>

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::text_chunking {

namespace py = pybind11;

// The result cache files that one call took its results from or stored them in.
struct CacheFiles {
  py::object folder;
  std::vector<py::object> paths;
};

// (indented_content, tabletrees, total). With `used` given, the cache files the call read
// or wrote are added to it.
py::object chunk_document_content(const run::RunContext& ctx, py::handle content,
                                  py::handle tables, py::handle chunking_params,
                                  CacheFiles* used = nullptr);

// Removes the files of `used` and prints that it did; for results that made a later stage
// fail, which would otherwise fail every later run the same way without a request.
void discard_cache_files(const Namespace& ns, const CacheFiles& used);

}  // namespace vusk::quarvel::text_chunking
