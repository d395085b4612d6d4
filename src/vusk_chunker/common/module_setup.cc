#include "common/module_setup.h"

namespace vusk {

namespace {

py::object import_with(py::dict globals, const char* name, py::handle fromlist) {
  return steal(PyImport_ImportModuleLevel(name, globals.ptr(), nullptr, fromlist.ptr(), 0));
}

}  // namespace

void bind_builtins(py::dict globals, std::initializer_list<Alias> aliases) {
  for (const Alias& alias : aliases) {
    PyObject* builtins = PyEval_GetBuiltins();
    PyObject* value = builtins ? PyDict_GetItemString(builtins, alias.source) : nullptr;
    if (value == nullptr) {
      PyErr_Format(PyExc_NameError, "name '%s' is not defined", alias.source);
      throw py::error_already_set();
    }
    globals[alias.binding] = py::handle(value);
  }
}

py::object import_module(py::dict globals, const char* name) {
  return import_with(globals, name, py::tuple());
}

void bind_modules(py::dict globals, std::initializer_list<Alias> aliases) {
  for (const Alias& alias : aliases) globals[alias.binding] = import_module(globals, alias.source);
}

py::object import_from(py::dict globals, const char* module_name, const char* name) {
  py::object module = import_with(globals, module_name, py::make_tuple(utf8(name)));
  PyObject* value = PyObject_GetAttrString(module.ptr(), name);
  if (value != nullptr) return steal(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  py::object full = steal(PyUnicode_FromFormat("%s.%s", module_name, name));
  PyObject* sub = PyImport_GetModule(full.ptr());
  if (sub != nullptr) return steal(sub);
  if (PyErr_Occurred()) throw py::error_already_set();
  PyErr_Format(PyExc_ImportError, "cannot import name %s", name);
  throw py::error_already_set();
}

py::object module_function(PyMethodDef* def, PyObject* module) {
  py::object name = steal(PyModule_GetNameObject(module));
  return steal(PyCFunction_NewEx(def, module, name.ptr()));
}

PyTypeObject function_like_type(const char* name, Py_ssize_t basic_size,
                                Py_ssize_t vectorcall_offset, destructor dealloc,
                                reprfunc repr, unsigned long extra_flags) {
  PyTypeObject t{};                  // zeroed, as a static type object in C is
  t.ob_base.ob_base.ob_refcnt = 1;  // what PyVarObject_HEAD_INIT sets
  t.tp_name = name;
  t.tp_basicsize = basic_size;
  t.tp_dealloc = dealloc;
  t.tp_vectorcall_offset = vectorcall_offset;
  t.tp_repr = repr;
  t.tp_call = PyVectorcall_Call;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL |
               Py_TPFLAGS_DISALLOW_INSTANTIATION | extra_flags;
  return t;
}

void ready_type(PyTypeObject& type) {
  if (!(type.tp_flags & Py_TPFLAGS_READY) && PyType_Ready(&type) < 0) {
    throw py::error_already_set();
  }
}

}  // namespace vusk
