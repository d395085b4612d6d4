// Private stages of this subsystem, exposed to the tests.
#include "quarvel/table_check/table_check.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;

void register_table_check_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("table_check");
  // `debug` switches the run's diagnostics on, as a run in debug mode would.
  m.def(
      "check_table_content",
      [](py::object content, py::object records, py::object table_number, bool debug) {
        run::RunContext ctx = fresh_context();
        ctx.debug_mode = debug;
        return table_check::check_table_content(ctx, content, records, table_number);
      },
      py::arg("content_from_records"), py::arg("records"), py::arg("table_number"),
      py::kw_only(), py::arg("debug") = false);
}

}  // namespace vusk::quarvel::testing
