// The retrieval module: two-phase init, its record classes and its two functions.
#include "lindrow/constants.h"
#include "lindrow/lindrow.h"

namespace py = pybind11;
namespace names = vusk::lindrow::names;
using vusk::bind_arguments;
using vusk::guarded;

namespace {

// The functions' self is the module, whose namespace generate_cheatsheet reads.
PyObject* get_relevant_chunks(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[2];
    bind_arguments(names::kGetRelevantChunks, args, nargs, kwnames, {"chunk_ids", "chunks"}, 2,
                   a);
    return vusk::lindrow::get_relevant_chunks(a[0], a[1]);
  });
}

PyObject* generate_cheatsheet(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[1];
    bind_arguments(names::kGenerateCheatsheet, args, nargs, kwnames, {"relevant_chunks"}, 1, a);
    return vusk::lindrow::generate_cheatsheet(module, a[0]);
  });
}

template <auto F>
constexpr PyCFunction fast() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;

// Bound in the exec step, not through the method table. The doc is only a text
// signature, so __doc__ is None.
PyMethodDef kGetRelevantChunksDef = {names::kGetRelevantChunks, fast<get_relevant_chunks>(),
                                     kFlags, "get_relevant_chunks(chunk_ids, chunks)\n--\n\n"};
PyMethodDef kGenerateCheatsheetDef = {names::kGenerateCheatsheet, fast<generate_cheatsheet>(),
                                      kFlags, "generate_cheatsheet(relevant_chunks)\n--\n\n"};

struct Alias {
  const char* builtin;
  const char* binding;
};

constexpr Alias kBuiltins[] = {
    {"Exception", names::kException}, {"sorted", names::kSorted}, {"int", names::kInt},
    {"set", names::kSet},             {"range", names::kRange},   {"len", names::kLen},
    {"str", names::kStr},
};

py::object get_attr(PyObject* obj, const char* name) {
  PyObject* v = PyObject_GetAttrString(obj, name);
  if (v == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(v);
}

void set_attr(PyObject* obj, const char* name, py::handle value) {
  if (PyObject_SetAttrString(obj, name, value.ptr()) < 0) throw py::error_already_set();
}

// Create step: the module under the spec's name, with its loader, origin and parent.
PyObject* create_module(PyObject* spec, PyModuleDef*) {
  return guarded([&] {
    py::object name = get_attr(spec, "name");
    PyObject* m = PyModule_NewObject(name.ptr());
    if (m == nullptr) throw py::error_already_set();
    py::object module = py::reinterpret_steal<py::object>(m);
    set_attr(m, "__loader__", get_attr(spec, "loader"));
    set_attr(m, "__file__", get_attr(spec, "origin"));
    set_attr(m, "__package__", get_attr(spec, "parent"));
    return module;
  });
}

py::object make_module_function(PyMethodDef* def, PyObject* module) {
  py::str module_name = vusk::utf8(names::kModuleName);
  PyObject* f = PyCFunction_NewEx(def, module, module_name.ptr());
  if (f == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(f);
}

// `from module import name`: a missing attribute falls back to a loaded submodule of that
// name, else it is an ImportError, as the import statement has it.
py::object import_from(py::dict globals, const char* module_name, const char* name) {
  py::tuple fromlist = py::make_tuple(py::str(name));
  PyObject* m =
      PyImport_ImportModuleLevel(module_name, globals.ptr(), nullptr, fromlist.ptr(), 0);
  if (m == nullptr) throw py::error_already_set();
  py::object module = py::reinterpret_steal<py::object>(m);
  PyObject* value = PyObject_GetAttrString(module.ptr(), name);
  if (value != nullptr) return py::reinterpret_steal<py::object>(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  PyObject* full = PyUnicode_FromFormat("%s.%s", module_name, name);
  if (full == nullptr) throw py::error_already_set();
  PyObject* sub = PyImport_GetModule(py::reinterpret_steal<py::object>(full).ptr());
  if (sub != nullptr) return py::reinterpret_steal<py::object>(sub);
  if (PyErr_Occurred()) throw py::error_already_set();
  PyErr_Format(PyExc_ImportError, names::kCannotImportName, name);
  throw py::error_already_set();
}

// Execution step: each binding is in the namespace before the next step starts.
void run_import_steps(PyObject* module) {
  if (vusk::lindrow::init_interned() < 0) throw py::error_already_set();
  py::dict globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
  for (const Alias& alias : kBuiltins) {
    globals[alias.binding] = vusk::lookup_name(globals.ptr(), alias.builtin);
  }
  globals[names::kDefaultdict] = import_from(globals, "collections", "defaultdict");
  globals[names::kChunkRef] = vusk::lindrow::make_chunk_ref_class();
  globals[names::kChunkNode] = vusk::lindrow::make_chunk_node_class();
  globals[names::kGetRelevantChunks] = make_module_function(&kGetRelevantChunksDef, module);
  globals[names::kGenerateCheatsheet] = make_module_function(&kGenerateCheatsheetDef, module);
  globals[names::kTest] = py::dict();
}

int exec_module(PyObject* module) {
  PyObject* done = guarded([&] {
    run_import_steps(module);
    return py::none();
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return 0;
}

PyMethodDef kNoMethods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef_Slot kSlots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, names::kShortName, nullptr, 0, kNoMethods, kSlots, nullptr, nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_lindrow(void) { return PyModuleDef_Init(&kModule); }
