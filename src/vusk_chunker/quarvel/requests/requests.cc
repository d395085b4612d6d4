// The text and table requests and the marker counts of the text prompt.
#include "quarvel/requests/requests.h"

#include "common/text_format.h"
#include "quarvel/requests/constants.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"

namespace vusk::quarvel::requests {

namespace {

namespace entries = keys;
using run::to_float;
using run::to_int;
using run::to_str;

py::dict message(const char* role, py::handle content) {
  py::dict m;
  m[utf8(kRoleKey)] = utf8(role);
  m[utf8(kContentKey)] = to_str(content);
  return m;
}

}  // namespace

py::list build_messages(py::handle instruction, py::handle input) {
  py::list messages;
  messages.append(message(kInstructionRole, instruction));
  messages.append(message(kInputRole, input));
  return messages;
}

py::object send_completion(const Namespace& ns, py::handle messages, py::handle provider,
                           py::handle model, py::handle params) {
  py::object litellm = ns.get(names::kLitellm);
  // Settings a provider does not take are dropped by litellm instead of failing.
  litellm.attr(kDropParams) = py::bool_(true);
  py::object model_string = to_str(provider) + utf8(kModelSeparator) + to_str(model);
  py::object timeout = to_float(run::item(params, entries::kTimeout));
  py::object temperature = to_float(run::item(params, entries::kTemperature));
  py::object top_p = to_float(run::item(params, entries::kTopP));
  py::object seed = to_int(run::item(params, entries::kSeed));

  py::dict kwargs;  // keyword order is the order of insertion
  kwargs[utf8(kArgModel)] = model_string;
  kwargs[utf8(kArgMessages)] = messages;
  kwargs[utf8(kArgTimeout)] = timeout;
  kwargs[utf8(kArgTemperature)] = temperature;
  kwargs[utf8(kArgTopP)] = top_p;
  kwargs[utf8(kArgSeed)] = seed;
  py::object completion = litellm.attr(kCompletion);
  py::tuple no_args;
  return steal(PyObject_Call(completion.ptr(), no_args.ptr(), kwargs.ptr()));
}

py::object response_answer(py::handle response) {
  return response.attr(kChoices)[py::int_(0)].attr(kMessage).attr(kContentKey);
}

py::object response_cost(py::handle response) {
  return response.attr(kHiddenParams).attr("get")(utf8(kCostKey), py::float_(kNoCost));
}

bool is_unusable_cost(py::handle cost) {
  // Like `not cost or not isinstance(cost, (int, float))`; bool counts as int.
  return !is_true(cost) || !(PyLong_Check(cost.ptr()) || PyFloat_Check(cost.ptr()));
}

py::object complete(const Namespace& ns, py::handle messages, py::handle provider, py::handle model,
                    py::handle params, bool indent_answer, const char* no_cost_notice) {
  py::object response = send_completion(ns, messages, provider, model, params);
  py::object answer = response_answer(response);
  if (indent_answer) {
    answer = answer.attr("replace")(utf8(kArrow), utf8(kTab));
    answer = answer.attr("replace")(utf8(kTab), utf8(kAnswerTabText));
  }
  py::object cost = response_cost(response);
  if (is_unusable_cost(cost)) ns.print(utf8(no_cost_notice));
  return py::make_tuple(answer, cost);
}

py::object count_marker_strings(const RunContext& ctx, py::handle content) {
  // str.count: exact, non-overlapping matches of the whole marker.
  py::object pages = content.attr("count")(ctx.page_marker);
  py::object tables = content.attr("count")(ctx.table_marker);
  py::object images = content.attr("count")(ctx.image_marker);
  return py::make_tuple(pages, tables, images);
}

py::object build_request_prompt(const RunContext& ctx, py::handle prompt, py::handle content) {
  py::tuple counts = count_marker_strings(ctx, content);
  py::object text =
      fill(kMarkerCounts, {{"pages", counts[0]}, {"tables", counts[1]}, {"images", counts[2]}});
  return py::reinterpret_borrow<py::object>(prompt) + text;
}

py::object request_text_completion(const RunContext& ctx, py::handle content_as_str,
                                   py::handle is_first, py::handle chunking_params) {
  py::object provider = to_str(run::item(chunking_params, entries::kProvider));
  py::object model = to_str(run::item(chunking_params, entries::kTextModel));
  // The chunking prompt is the only text prompt there is, so a false is_first (no
  // caller passes one) gets the same request.
  is_true(is_first);
  ctx.ns.print(fill(kTextProgress, {{"provider", provider}, {"model", model}}));
  py::object prompt = run::item(chunking_params, entries::kChunkingPrompt);
  py::object extended = build_request_prompt(ctx, prompt, content_as_str);
  py::list messages = build_messages(extended, content_as_str);
  return complete(ctx.ns, messages, provider, model, chunking_params, true, kNoCostNotice);
}

py::object request_table_completion(const RunContext& ctx, py::handle table,
                                    py::handle chunking_params) {
  py::object prompt = to_str(run::item(chunking_params, entries::kSecondaryPrompt));
  py::object provider = to_str(run::item(chunking_params, entries::kProvider));
  py::object model = to_str(run::item(chunking_params, entries::kTableModel));
  py::list messages = build_messages(prompt, table);
  ctx.ns.print(fill(kTableProgress, {{"provider", provider}, {"model", model}}));
  return complete(ctx.ns, messages, provider, model, chunking_params, false, kNoCostNotice);
}

}  // namespace vusk::quarvel::requests
