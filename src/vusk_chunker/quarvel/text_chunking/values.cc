// Small value steps of the stages: blank texts, table trees without nodes, and costs.
#include "quarvel/run/keys.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

// Judges text by what is left after strip, so whitespace alone counts as nothing, and adds request
// costs into a total the caller owns.
bool is_blank(py::handle text) {
  py::object stripped = text.attr("strip")();
  Py_ssize_t n = PyObject_Length(stripped.ptr());
  if (n < 0) throw py::error_already_set();
  return n == 0;
}

bool holds_tree_line(py::handle tree) {
  py::str fence = utf8(keys::kTreeFenceLine);
  py::str marker = utf8(keys::kTreeMarkerLine);
  for (py::handle line : tree.attr("split")(utf8(keys::kTreeLineEnd))) {
    py::object stripped = line.attr("strip")();
    // Compared after stripping, so an indented fence or marker line is passed over like a blank
    // one.
    if (is_true(stripped) && !stripped.equal(fence) && !stripped.equal(marker)) return true;
  }
  return false;
}

void add_cost(py::object& total, py::handle cost) {
  // A cost that is neither int nor float, such as None, leaves the total unchanged.
  if (!PyLong_Check(cost.ptr()) && !PyFloat_Check(cost.ptr())) return;
  total = total + cost;
}

}  // namespace vusk::quarvel::text_chunking
