// The interpreter's own conversions, shared by every stage.
#pragma once

#include <array>
#include <cstddef>

#include "common/pyutil.h"
#include "quarvel/run/names.h"
#include "quarvel/run/namespace.h"

namespace vusk::quarvel::run {

namespace py = pybind11;

// str(value), exactly: a str subclass comes back as a plain str.
inline py::object to_str(py::handle value) { return steal(PyObject_Str(value.ptr())); }

// float(value): texts are parsed as float() parses them.
inline py::object to_float(py::handle value) { return steal(PyNumber_Float(value.ptr())); }

// int(value): a text of digits is parsed, a float is cut toward zero.
inline py::object to_int(py::handle value) { return steal(PyNumber_Long(value.ptr())); }

// An error's text in a message as the module's str() makes it, or its class name when
// that is empty.
inline py::object error_str(const Namespace& ns, py::handle error) {
  return error_text(error, ns.get(names::kStr)(error));
}

// mapping[key], the key a fixed text.
inline py::object item(py::handle mapping, const char* key) {
  return py::reinterpret_borrow<py::object>(mapping)[utf8(key)];
}

// a, b, ... = value with exactly N items, with the interpreter's own errors for a wrong
// count or a value that cannot be iterated.
template <std::size_t N>
std::array<py::object, N> unpack(py::handle value) {
  py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(value.ptr()));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                   Py_TYPE(value.ptr())->tp_name);
    }
    throw py::error_already_set();
  }
  std::array<py::object, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
    if (!out[i]) {
      if (PyErr_Occurred()) throw py::error_already_set();
      PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", N,
                   i);
      throw py::error_already_set();
    }
  }
  py::object extra = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
  if (extra) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", N);
    throw py::error_already_set();
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return out;
}

}  // namespace vusk::quarvel::run
