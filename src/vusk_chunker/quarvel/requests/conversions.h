// The interpreter's own conversions, shared by this subsystem's stages.
#pragma once

#include "common/pyutil.h"
#include "quarvel/pipeline/run_context.h"

namespace vusk::quarvel::requests {

namespace py = pybind11;

// str(value), exactly: a str subclass comes back as a plain str.
inline py::object to_str(py::handle value) {
  return steal(PyObject_Str(value.ptr()));
}

// float(value): texts are parsed as float() parses them.
inline py::object to_float(py::handle value) {
  return steal(PyNumber_Float(value.ptr()));
}

// int(value): a text of digits is parsed, a float is cut toward zero.
inline py::object to_int(py::handle value) {
  return steal(PyNumber_Long(value.ptr()));
}

// `debug_mode == 1`, as the run's switch compares.
inline bool debug_on(const pipeline::RunContext& ctx) {
  if (!ctx.debug_switch) return false;
  py::object one = py::int_(1);
  PyObject* eq = PyObject_RichCompare(ctx.debug_switch.ptr(), one.ptr(), Py_EQ);
  if (eq == nullptr) throw py::error_already_set();
  return is_true(py::reinterpret_steal<py::object>(eq));
}

}  // namespace vusk::quarvel::requests
