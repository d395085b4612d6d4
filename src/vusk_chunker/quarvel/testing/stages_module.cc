// Test-only extension: the private stages of the chunking module, linked from the
// same libraries. Never installed by a normal build.
#include "quarvel/testing/hooks.h"

namespace py = pybind11;

namespace vusk::quarvel::testing {

Namespace current_namespace() {
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* module = PyDict_GetItemString(modules, names::kModuleName);
  if (module == nullptr) {
    // Imports it, which puts it into sys.modules for the lookup below.
    py::module_::import(names::kModuleName);
    module = PyDict_GetItemString(modules, names::kModuleName);
    if (module == nullptr) throw py::import_error("vusk_chunker.quarvel is not loaded");
  }
  return Namespace(module);
}

run::RunContext fresh_context(py::handle archive_path) {
  return run::make_run_context(current_namespace(), archive_path);
}

}  // namespace vusk::quarvel::testing

using namespace vusk::quarvel::testing;

PYBIND11_MODULE(_quarvel_stages, m) {
  m.attr("quarvel") = py::module_::import("vusk_chunker.quarvel");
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
