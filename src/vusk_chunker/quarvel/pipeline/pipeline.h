// The pipeline entry: process(archive_path, config).
#pragma once

#include "common/pyutil.h"

namespace vusk::quarvel::pipeline {

namespace py = pybind11;

py::object process(py::handle archive_path, py::handle config);

}  // namespace vusk::quarvel::pipeline
