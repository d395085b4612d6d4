#include "quarvel/table_check/table_check.h"

namespace vusk::quarvel::table_check {

py::object check_table_content(const run::RunContext&, py::handle, py::handle, py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "check_table_content is not built yet");
  throw py::error_already_set();
}

}  // namespace vusk::quarvel::table_check
