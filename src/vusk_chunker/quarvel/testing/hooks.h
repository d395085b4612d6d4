// Registration functions of the test-only extension, one per subsystem, and the
// namespace its hooks run in.
#pragma once

#include <pybind11/pybind11.h>

#include "quarvel/run/namespace.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::testing {

// The namespace of the chunking module as sys.modules holds it at the time of the
// call, so a hook sees a rebinding or a re-import as process() would.
Namespace current_namespace();

// A fresh run context in the current namespace, as process() starts with it.
run::RunContext fresh_context(pybind11::handle archive_path = pybind11::str("document.zip"));

void register_setup_hooks(pybind11::module_& m);
void register_pipeline_hooks(pybind11::module_& m);
void register_tokens_hooks(pybind11::module_& m);
void register_requests_hooks(pybind11::module_& m);
void register_text_chunking_hooks(pybind11::module_& m);
void register_structure_hooks(pybind11::module_& m);
void register_chunk_sets_hooks(pybind11::module_& m);
void register_table_chunking_hooks(pybind11::module_& m);
void register_table_check_hooks(pybind11::module_& m);

}  // namespace vusk::quarvel::testing
