#include "quarvel/setup/module_state.h"

namespace vusk::quarvel {

namespace {
PyObject* g_module = nullptr;
}

void set_module(PyObject* module) { g_module = module; }

PyObject* module() { return g_module; }

py::object global(const char* name) {
  if (g_module == nullptr) throw py::import_error("vusk_chunker.quarvel is not initialised");
  return lookup_name(PyModule_GetDict(g_module), name);
}

}  // namespace vusk::quarvel
