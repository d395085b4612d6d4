#include "quarvel/chunk_sets/chunk_sets.h"

namespace vusk::quarvel::chunk_sets {

py::object assemble_chunk_sets(const run::RunContext&, py::handle, py::handle, py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "assemble_chunk_sets is not built yet");
  throw py::error_already_set();
}

}  // namespace vusk::quarvel::chunk_sets
