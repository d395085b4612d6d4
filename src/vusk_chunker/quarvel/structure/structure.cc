#include "quarvel/structure/structure.h"

namespace vusk::quarvel::structure {

py::object chunk_document(const run::RunContext&, py::handle, py::handle, py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "chunk_document is not built yet");
  throw py::error_already_set();
}

}  // namespace vusk::quarvel::structure
