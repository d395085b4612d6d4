// Private stages of this subsystem, exposed to the tests.
#include "common/pyutil.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;

void register_setup_hooks(py::module_& m) {
  // Calls `body` and turns its error into the system's generic error.
  m.def("call_wrapped", [](py::object body, std::string prefix, std::string suffix) {
    return with_generic_error(prefix, suffix, [&] { return body(); });
  });
  // A C++ exception in a stage is wrapped like the Python error it stands for.
  m.def("call_wrapped_throwing", [](std::string prefix) {
    return with_generic_error(prefix, {}, []() -> py::object { throw py::value_error("from C++"); });
  });
  m.def("module_global", [](const char* name) { return current_namespace().get(name); });
}

}  // namespace vusk::quarvel::testing
