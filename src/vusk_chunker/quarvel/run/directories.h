// Directory creation for the working files of a run (the result cache folder).
#pragma once

#include "quarvel/run/namespace.h"

namespace vusk::quarvel::run {

// Creates a missing directory with its parents. Never raises an ordinary error: a
// failure is printed, and the caller goes on without the directory.
void ensure_directory(const Namespace& ns, py::handle dir_path);

}  // namespace vusk::quarvel::run
