// What both modules' exec steps do: bind aliases of built-ins and of imported modules,
// `from module import name`, module functions; and the set-up of their small
// function-like types.
#pragma once

#include <initializer_list>

#include "common/pyutil.h"

namespace vusk {

// `binding = source`: a built-in's name, or a module's.
struct Alias {
  const char* source;
  const char* binding;
};

// globals[binding] = the built-in `source`, in order; NameError for one that is missing.
void bind_builtins(py::dict globals, std::initializer_list<Alias> aliases);

// globals[binding] = `import source`, in order.
void bind_modules(py::dict globals, std::initializer_list<Alias> aliases);

// `import name`, relative to the module whose globals these are.
py::object import_module(py::dict globals, const char* name);

// `from module_name import name`: a missing attribute falls back to a loaded submodule of
// that name, else it is an ImportError, as the import statement has it.
py::object import_from(py::dict globals, const char* module_name, const char* name);

// A built-in function of `module` (its self), with __module__ the module's name.
py::object module_function(PyMethodDef* def, PyObject* module);

// Runs a module's exec step under the entry guard: 0, or -1 with the error set.
template <class Body>
int exec_step(Body&& body) noexcept {
  py::object done = py::reinterpret_steal<py::object>(guarded([&] {
    body();
    return py::none();
  }));
  return done ? 0 : -1;
}

// The definition of a module made in phases (PEP 489) whose exec step binds everything:
// no method table, no per-module state.
constexpr PyModuleDef module_definition(const char* name, PyModuleDef_Slot* slots) {
  return {PyModuleDef_HEAD_INIT, name, nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr};
}

// A static function-like type: called through vectorcall, not instantiable from Python.
// `extra_flags` adds to Py_TPFLAGS_DEFAULT | HAVE_VECTORCALL | DISALLOW_INSTANTIATION.
PyTypeObject function_like_type(const char* name, Py_ssize_t basic_size,
                                Py_ssize_t vectorcall_offset, destructor dealloc,
                                reprfunc repr, unsigned long extra_flags);

// PyType_Ready once, on first use.
void ready_type(PyTypeObject& type);

}  // namespace vusk
