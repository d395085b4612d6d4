// The chunking module's import sequence and its settings-file loader.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/namespace.h"
#include "quarvel/setup/constants.h"

namespace vusk::quarvel::setup {

namespace py = pybind11;

// Reads the settings file and copies the recognised credentials into os.environ.
void load_env_file(const Namespace& ns, py::handle file_path);

// Runs the import steps on `module` in their fixed order and binds `callables`
// (terminated by an entry with a null name) last. Returns -1 with the failing step's
// error set and a traceback entry for the module's init added; 0 on success.
int run_import_sequence(PyObject* module, PyMethodDef* callables);

// A callable that forwards to the built-in `function` and reports `defaults` (a
// tuple) as its __defaults__.
py::object with_defaults(py::handle function, py::handle defaults);

}  // namespace vusk::quarvel::setup
