/*
 * Defines the two entry points of table chunking as functions that read none of their arguments:
 * each sets a Python NotImplementedError naming itself and throws it through pybind11.
 */
#include "quarvel/table_chunking/table_chunking.h"

namespace vusk::quarvel::table_chunking {

py::object process_html_table(const run::RunContext&, py::handle, py::handle, py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "process_html_table is not built yet");
  throw py::error_already_set();
}

py::object html_table_to_records(const run::RunContext&, py::handle, py::handle, py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "html_table_to_records is not built yet");
  throw py::error_already_set();
}

}  // namespace vusk::quarvel::table_chunking
