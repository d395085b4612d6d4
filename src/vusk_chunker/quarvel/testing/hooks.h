// Registration functions of the test-only extension, one per subsystem.
#pragma once

#include <pybind11/pybind11.h>

namespace vusk::quarvel::testing {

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
