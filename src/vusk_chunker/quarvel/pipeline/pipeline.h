// The pipeline entry, process(archive_path, config), and the directory helper that the
// result cache uses.
#pragma once

#include "common/pyutil.h"

namespace vusk::quarvel::pipeline {

namespace py = pybind11;

py::object process(py::handle archive_path, py::handle config);

// Creates a missing directory with its parents. Never raises an ordinary error: a
// failure is printed, and the caller goes on without the directory.
void ensure_directory(py::handle dir_path);

}  // namespace vusk::quarvel::pipeline
