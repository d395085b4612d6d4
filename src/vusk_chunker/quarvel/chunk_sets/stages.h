// The stages of the chunk-set assembly in their plain form, on the records as Python
// mappings. The driver runs a faster form of the same steps on arrays; these are what
// a stage called on its own does.
#pragma once

#include "quarvel/chunk_sets/chunk_sets.h"

namespace vusk::quarvel::chunk_sets {

// One record per chunk: its index, depth and text as stored, and the token estimate of
// its text.
py::dict make_chunk_token_record(const Namespace& ns, py::handle chunk,
                                 py::handle encoding_model_name);

// Each of these prints its failure line and answers with an empty list on an error.
py::list collapse_chunks_under_limit(const Namespace& ns, py::handle chunks,
                                     py::handle token_limit);
py::list merge_collapsed_chunks(const Namespace& ns, py::handle collapsed_chunks,
                                py::handle token_limit);
py::list collect_enclosing_runs(const Namespace& ns, py::handle chunk, py::handle chunk_list);
py::list expand_chunk_ranges(const Namespace& ns, py::handle chunk_structure);
py::list drop_subset_lists(const Namespace& ns, py::handle lists);

// No guard: an error goes to the caller.
py::object get_chunk_text_by_index(py::handle chunk_index, py::handle chunks);

// What one run of the driver did, for the tests and the benchmark.
struct AssemblyStats {
  long long passes = 0;       // budget passes actually computed
  long long budget = 0;       // the budget of the sets returned
  long long start_budget = 0;  // the budget of the first pass
};

py::object assemble_chunk_sets(const run::RunContext& ctx, py::handle chunks,
                               py::handle encoding_model_name, py::handle special_debug,
                               AssemblyStats* stats);

}  // namespace vusk::quarvel::chunk_sets
