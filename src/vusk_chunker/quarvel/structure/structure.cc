// The entry of structure parsing and merging.
#include "quarvel/structure/structure.h"

#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

// Runs the two stages in order under one context: parsing yields a pair, whose first and second
// items go to the merge as text chunks and table chunks. The merge's result is returned unchanged.
py::object chunk_document(const run::RunContext& ctx, py::handle indented_content,
                          py::handle tabletrees, py::handle special_debug) {
  py::tuple parsed = parse_document_structure(ctx, indented_content, tabletrees);
  return merge_text_and_table_chunks(ctx, parsed[0], parsed[1], special_debug);
}

}  // namespace vusk::quarvel::structure
