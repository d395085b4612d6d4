// Private stages of the pipeline entry.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::pipeline {

namespace py = pybind11;
using run::RunContext;

// The archive's (content, tables, metadata); its extraction directory is gone when
// this returns, on success and on failure.
py::tuple extract_archive(const Namespace& ns, py::handle archive_path);

// Checks the configuration and builds the chunking parameters; sets both token
// budgets of `ctx` from the model's maximum token count when the gateway knows it.
py::dict build_chunking_params(RunContext& ctx, py::handle model_config,
                               py::handle original_file_type);

// The words of the document text outside its markers (re's \w+, lower-cased) as a
// multiset: how many of them the chunks' texts hold, and how many words of the chunks
// outside tables (no table_label) are not among them.
struct WordCounts {
  Py_ssize_t kept;
  Py_ssize_t total;
  Py_ssize_t added;
  Py_ssize_t outside_tables;  // the words of the chunks outside tables
};
WordCounts count_words(const RunContext& ctx, py::handle content, py::handle chunks);

// Prints the share of the document's words the chunks keep when it is below 100 %, and
// the count of words the chunks outside tables add when there are any.
void report_kept_words(const RunContext& ctx, py::handle content, py::handle chunks);

}  // namespace vusk::quarvel::pipeline
