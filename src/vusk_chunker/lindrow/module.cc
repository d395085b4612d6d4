// The retrieval module: two-phase init, its record classes and its two functions.
#include "common/entry_point.h"
#include "common/module_setup.h"
#include "lindrow/constants.h"
#include "lindrow/lindrow.h"

namespace py = pybind11;
namespace names = vusk::lindrow::names;
using vusk::guarded;
using vusk::method_def;
using vusk::signature;

namespace {

constexpr auto kGetRelevantChunks =
    signature(names::kGetRelevantChunks, "chunk_ids", "chunks");
constexpr auto kGenerateCheatsheet = signature(names::kGenerateCheatsheet, "relevant_chunks");

// Bound in the exec step, not through the method table. generate_cheatsheet gets the
// module (its self), whose namespace it reads.
PyMethodDef kGetRelevantChunksDef =
    method_def<vusk::lindrow::get_relevant_chunks, kGetRelevantChunks>();
PyMethodDef kGenerateCheatsheetDef =
    method_def<vusk::lindrow::generate_cheatsheet, kGenerateCheatsheet>();

// Create step: the module under the spec's name, with its loader, origin and parent.
PyObject* create_module(PyObject* spec, PyModuleDef*) {
  return guarded([&] {
    py::object module = vusk::steal(PyModule_NewObject(py::getattr(spec, "name").ptr()));
    py::setattr(module, "__loader__", py::getattr(spec, "loader"));
    py::setattr(module, "__file__", py::getattr(spec, "origin"));
    py::setattr(module, "__package__", py::getattr(spec, "parent"));
    return module;
  });
}

// Execution step: each binding is in the namespace before the next step starts.
void run_import_steps(PyObject* module) {
  if (vusk::lindrow::init_interned() < 0) throw py::error_already_set();
  py::dict globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
  vusk::bind_builtins(globals, {
      {"Exception", names::kException}, {"sorted", names::kSorted}, {"int", names::kInt},
      {"set", names::kSet},             {"range", names::kRange},   {"len", names::kLen},
      {"str", names::kStr},
  });
  globals[names::kDefaultdict] = vusk::import_from(globals, "collections", "defaultdict");
  globals[names::kChunkRef] = vusk::lindrow::make_chunk_ref_class();
  globals[names::kChunkNode] = vusk::lindrow::make_chunk_node_class();
  globals[names::kGetRelevantChunks] = vusk::module_function(&kGetRelevantChunksDef, module);
  globals[names::kGenerateCheatsheet] = vusk::module_function(&kGenerateCheatsheetDef, module);
  globals[names::kTest] = py::dict();
}

int exec_module(PyObject* module) {
  return vusk::exec_step([&] { run_import_steps(module); });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};
PyModuleDef kModule = vusk::module_definition(names::kShortName, kSlots);

}  // namespace

PyMODINIT_FUNC PyInit_lindrow(void) { return PyModuleDef_Init(&kModule); }
