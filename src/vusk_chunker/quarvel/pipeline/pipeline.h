// The pipeline entry, process(archive_path, config).
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/namespace.h"

namespace vusk::quarvel::pipeline {

namespace py = pybind11;

// One run in the namespace of `ns`, the module process() was called through.
py::object process(const Namespace& ns, py::handle archive_path, py::handle config);

}  // namespace vusk::quarvel::pipeline
