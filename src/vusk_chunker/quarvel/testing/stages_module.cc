// Test-only extension: the private stages of the chunking module, linked from the
// same libraries. Never installed by a normal build.
#include "quarvel/setup/module_state.h"
#include "quarvel/testing/hooks.h"

namespace py = pybind11;
using namespace vusk::quarvel::testing;

PYBIND11_MODULE(_quarvel_stages, m) {
  // This library keeps its own copy of the module pointer: point it at the real module.
  py::module_ quarvel = py::module_::import("vusk_chunker.quarvel");
  vusk::quarvel::set_module(quarvel.ptr());
  m.attr("quarvel") = quarvel;
  register_setup_hooks(m);
  register_pipeline_hooks(m);
  register_tokens_hooks(m);
  register_requests_hooks(m);
  register_text_chunking_hooks(m);
  register_structure_hooks(m);
  register_chunk_sets_hooks(m);
  register_table_chunking_hooks(m);
  register_table_check_hooks(m);
}
