// Access to the chunking module's namespace from every stage.
#pragma once

#include <utility>

#include "common/pyutil.h"
#include "quarvel/setup/constants.h"

namespace vusk::quarvel {

namespace py = pybind11;

// The module whose namespace the stages read. Set when its import starts (and by the
// test extension); an imported extension module lives as long as the process.
void set_module(PyObject* module);
PyObject* module();

// The module-level name at the time of use, falling back to the built-ins, so that a
// rebinding of the name is obeyed.
py::object global(const char* name);

// print(...) through the module's alias of the built-in.
template <class... Args>
void qprint(Args&&... args) {
  global(names::kPrint)(std::forward<Args>(args)...);
}

}  // namespace vusk::quarvel
