// A built-in function that also reports __defaults__, as a def with a default does.
// Built-in function objects have no such attribute, so this thin callable carries the
// built-in and forwards everything else to it.
#include <structmember.h>

#include "common/module_setup.h"
#include "quarvel/setup/setup.h"

namespace vusk::quarvel::setup {

namespace {

struct DefaultedFunction {
  PyObject_HEAD
  PyObject* function;  // the built-in function object
  PyObject* defaults;  // tuple
  vectorcallfunc vectorcall;
};

PyObject* forward_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  auto* f = reinterpret_cast<DefaultedFunction*>(self);
  return PyObject_Vectorcall(f->function, args, nargsf, kwnames);
}

void dealloc(PyObject* self) {
  auto* f = reinterpret_cast<DefaultedFunction*>(self);
  PyObject_GC_UnTrack(self);
  Py_CLEAR(f->function);
  Py_CLEAR(f->defaults);
  Py_TYPE(self)->tp_free(self);
}

int traverse(PyObject* self, visitproc visit, void* arg) {
  auto* f = reinterpret_cast<DefaultedFunction*>(self);
  Py_VISIT(f->function);
  Py_VISIT(f->defaults);
  return 0;
}

PyObject* repr(PyObject* self) {
  return PyObject_Repr(reinterpret_cast<DefaultedFunction*>(self)->function);
}

PyObject* forward_attribute(PyObject* self, void* name) {
  return PyObject_GetAttrString(reinterpret_cast<DefaultedFunction*>(self)->function,
                                static_cast<const char*>(name));
}

// inspect.signature() reads this first; it is the built-in's own text signature.
PyObject* signature(PyObject* self, void*) {
  return guarded([&] {
    py::object inspect = steal(PyImport_ImportModule("inspect"));
    return inspect.attr("signature")(
        py::handle(reinterpret_cast<DefaultedFunction*>(self)->function));
  });
}

PyGetSetDef kGetSet[] = {
    {"__name__", forward_attribute, nullptr, nullptr, const_cast<char*>("__name__")},
    {"__qualname__", forward_attribute, nullptr, nullptr, const_cast<char*>("__qualname__")},
    {"__module__", forward_attribute, nullptr, nullptr, const_cast<char*>("__module__")},
    {"__self__", forward_attribute, nullptr, nullptr, const_cast<char*>("__self__")},
    {"__doc__", forward_attribute, nullptr, nullptr, const_cast<char*>("__doc__")},
    {"__text_signature__", forward_attribute, nullptr, nullptr,
     const_cast<char*>("__text_signature__")},
    {"__signature__", signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef kMembers[] = {
    {"__defaults__", T_OBJECT, offsetof(DefaultedFunction, defaults), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject kType = [] {
  PyTypeObject t = function_like_type("vusk_chunker.quarvel.builtin_function_with_defaults",
                                      sizeof(DefaultedFunction),
                                      offsetof(DefaultedFunction, vectorcall), dealloc, repr,
                                      Py_TPFLAGS_HAVE_GC);
  t.tp_traverse = traverse;
  t.tp_members = kMembers;
  t.tp_getset = kGetSet;
  return t;
}();

}  // namespace

py::object with_defaults(py::handle function, py::handle defaults) {
  ready_type(kType);
  auto* f = PyObject_GC_New(DefaultedFunction, &kType);
  if (f == nullptr) throw py::error_already_set();
  f->function = function.inc_ref().ptr();
  f->defaults = defaults.inc_ref().ptr();
  f->vectorcall = forward_call;
  PyObject_GC_Track(f);
  return steal(reinterpret_cast<PyObject*>(f));
}

}  // namespace vusk::quarvel::setup
