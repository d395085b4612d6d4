// Small value steps of the stages: blank texts, costs, pairs.
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

bool is_blank(py::handle text) {
  py::object stripped = text.attr("strip")();
  Py_ssize_t n = PyObject_Length(stripped.ptr());
  if (n < 0) throw py::error_already_set();
  return n == 0;
}

void add_cost(py::object& total, py::handle cost) {
  if (!PyLong_Check(cost.ptr()) && !PyFloat_Check(cost.ptr())) return;
  total = total + cost;
}

std::pair<py::object, py::object> unpack2(py::handle pair) {
  py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(pair.ptr()));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                   Py_TYPE(pair.ptr())->tp_name);
    }
    throw py::error_already_set();
  }
  py::object items[2];
  for (int i = 0; i < 2; ++i) {
    items[i] = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
    if (!items[i]) {
      if (PyErr_Occurred()) throw py::error_already_set();
      PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
      throw py::error_already_set();
    }
  }
  py::object extra = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
  if (extra) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    throw py::error_already_set();
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return {items[0], items[1]};
}

}  // namespace vusk::quarvel::text_chunking
