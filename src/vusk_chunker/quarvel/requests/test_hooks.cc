// Private stages of this subsystem, exposed to the tests. A run context is given as a
// dict of the members these stages read, or left out for the one a run starts with.
#include "quarvel/requests/requests.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;
namespace rq = vusk::quarvel::requests;

namespace {

// None: the context a run of process() starts with.
run::RunContext context_from(const py::object& given) {
  if (given.is_none()) return fresh_context();
  py::dict d = given;
  run::RunContext ctx(current_namespace());
  ctx.page_marker = d["page_marker"];
  ctx.table_marker = d["table_marker"];
  ctx.image_marker = d["image_marker"];
  // The switch is on when it equals 1, as the run decides it once.
  ctx.debug_mode = py::int_(1).equal(d["debug_mode"]);
  ctx.default_token_limit = d["default_token_limit"];
  return ctx;
}

}  // namespace

void register_requests_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("requests");
  m.def(
      "request_text_completion",
      [](py::object content, py::object is_first, py::object params, py::object context) {
        return rq::request_text_completion(context_from(context), content, is_first, params);
      },
      py::arg("content_as_str"), py::arg("is_first"), py::arg("chunking_params"), py::kw_only(),
      py::arg("context") = py::none());
  m.def(
      "request_table_completion",
      [](py::object table, py::object params) {
        return rq::request_table_completion(fresh_context(), table, params);
      },
      py::arg("table"), py::arg("chunking_params"));
  m.def(
      "count_marker_strings",
      [](py::object content, py::object context) {
        return rq::count_marker_strings(context_from(context), content);
      },
      py::arg("content"), py::kw_only(), py::arg("context") = py::none());
  m.def(
      "build_request_prompt",
      [](py::object prompt, py::object content, py::object context) {
        return rq::build_request_prompt(context_from(context), prompt, content);
      },
      py::arg("prompt"), py::arg("content"), py::kw_only(), py::arg("context") = py::none());
  // An omitted token_limit (Ellipsis here) means the run's default limit.
  m.def(
      "records_exceed_token_limit",
      [](py::object records, py::object prompt, py::object model, py::object limit,
         py::object context) {
        py::handle given = limit.is(py::ellipsis()) ? py::handle() : py::handle(limit);
        return rq::records_exceed_token_limit(context_from(context), records, prompt, model,
                                              given);
      },
      py::arg("records"), py::arg("not_ov_prompt"), py::arg("encoding_model_name"),
      py::arg("token_limit") = py::ellipsis(), py::kw_only(), py::arg("context") = py::none());
  m.def(
      "parse_model_answer",
      [](py::object response_text, py::object context) {
        return rq::parse_model_answer(context_from(context), response_text);
      },
      py::arg("response_text"), py::kw_only(), py::arg("context") = py::none());
}

}  // namespace vusk::quarvel::testing
