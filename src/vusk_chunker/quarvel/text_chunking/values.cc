// Small value steps of the stages: blank texts and costs.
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

}  // namespace vusk::quarvel::text_chunking
