// Private stages of this subsystem, exposed to the tests.
#include "common/pyutil.h"
#include "quarvel/setup/module_state.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;

void register_setup_hooks(py::module_& m) {
  // Calls `body` and turns its error into the system's generic error.
  m.def("call_wrapped", [](py::object body, std::string prefix, std::string suffix) {
    try {
      return body();
    } catch (py::error_already_set& e) {
      raise_wrapped(e, prefix, suffix);
    }
  });
  m.def("module_global", [](const char* name) { return global(name); });
}

}  // namespace vusk::quarvel::testing
