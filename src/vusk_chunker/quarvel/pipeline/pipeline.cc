#include "quarvel/pipeline/pipeline.h"

namespace vusk::quarvel::pipeline {

py::object process(py::handle, py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "process() is not built yet");
  throw py::error_already_set();
}

}  // namespace vusk::quarvel::pipeline
