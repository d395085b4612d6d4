// The header request: how a table's header is laid out, asked of the model. Also the
// chat completion both requests of this stage share.
#include <string>

#include "common/text_format.h"
#include "quarvel/requests/constants.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"
#include "quarvel/table_chunking/constants.h"
#include "quarvel/table_chunking/stages.h"

namespace vusk::quarvel::table_chunking {

namespace rq = requests;
using run::to_float;
using run::to_int;
using run::to_str;

namespace {

py::object entry(py::handle params, const char* key) { return params[utf8(key)]; }

py::dict message(const char* role, py::handle content) {
  py::dict m;
  m[utf8(rq::kRoleKey)] = utf8(role);
  m[utf8(rq::kContentKey)] = py::reinterpret_borrow<py::object>(content);
  return m;
}

// The first `limit` rows, with the omission marker after them when there are more.
py::list header_sample(py::handle rows) {
  size_t count = py::len(rows);
  if (count <= kHeaderSampleRows) return py::reinterpret_borrow<py::list>(rows);
  py::list sample = steal(PySequence_GetSlice(rows.ptr(), 0, kHeaderSampleRows));
  sample.append(utf8(kOmissionMarker));
  return sample;
}

}  // namespace

py::list chat_messages(py::handle instruction, py::handle input) {
  py::list messages;
  messages.append(message(rq::kInstructionRole, instruction));
  messages.append(message(rq::kInputRole, input));
  return messages;
}

bool cost_is_unusable(py::handle cost) {
  // Like `not cost or not isinstance(cost, (int, float))`; bool counts as int.
  return !is_true(cost) || !(PyLong_Check(cost.ptr()) || PyFloat_Check(cost.ptr()));
}

py::object usable_cost(py::handle cost) {
  if (PyLong_Check(cost.ptr()) || PyFloat_Check(cost.ptr())) {
    return py::reinterpret_borrow<py::object>(cost);
  }
  return py::float_(rq::kNoCost);
}

py::object send_completion(const RunContext& ctx, py::handle messages, py::handle provider,
                           py::handle model, py::handle params) {
  py::object litellm = ctx.ns.get(names::kLitellm);
  // Settings a provider does not take are dropped by litellm instead of failing.
  litellm.attr(rq::kDropParams) = py::bool_(true);
  py::object model_text = to_str(provider) + utf8(rq::kModelSeparator) + to_str(model);
  py::object timeout = to_float(entry(params, keys::kTimeout));
  py::object temperature = to_float(entry(params, keys::kTemperature));
  py::object top_p = to_float(entry(params, keys::kTopP));
  py::object seed = to_int(entry(params, keys::kSeed));

  py::dict kwargs;  // keyword order is the order of insertion
  kwargs[utf8(rq::kArgModel)] = model_text;
  kwargs[utf8(rq::kArgMessages)] = messages;
  kwargs[utf8(rq::kArgTimeout)] = timeout;
  kwargs[utf8(rq::kArgTemperature)] = temperature;
  kwargs[utf8(rq::kArgTopP)] = top_p;
  kwargs[utf8(rq::kArgSeed)] = seed;
  py::object completion = litellm.attr(rq::kCompletion);
  py::tuple no_args;
  return steal(PyObject_Call(completion.ptr(), no_args.ptr(), kwargs.ptr()));
}

py::object ask_table_header_llm(const RunContext& ctx, py::handle header_rows,
                                py::handle data_rows, py::handle chunking_params,
                                py::handle table_number) {
  // The samples and the question come before the guard: nothing is printed or sent
  // when they fail.
  py::object header_text = to_str(header_sample(header_rows));
  py::object data_text =
      to_str(steal(PySequence_GetSlice(data_rows.ptr(), 0, kDataSampleRows)));
  py::int_ header_count(py::len(header_rows));
  py::str question = fill(kHeaderQuestion, {{"header_count", header_count},
                                            {"header_sample", header_text},
                                            {"data_sample", data_text}});
  try {
    return python_errors([&]() -> py::object {
      py::object provider = to_str(entry(chunking_params, keys::kProvider));
      py::object model = entry(chunking_params, keys::kTableModel);
      py::list messages = chat_messages(utf8(kHeaderInstruction), question);
      ctx.ns.print(fill(kHeaderRequestNotice, {{"provider", provider}, {"model", model}}));
      py::object response = send_completion(ctx, messages, provider, model, chunking_params);
      py::object answer =
          response.attr(rq::kChoices)[py::int_(0)].attr(rq::kMessage).attr(rq::kContentKey);
      py::object cost = response.attr(rq::kHiddenParams)
                            .attr("get")(utf8(rq::kCostKey), py::float_(rq::kNoCost));
      if (cost_is_unusable(cost)) ctx.ns.print(utf8(kNoCostNotice));
      return py::make_tuple(answer, cost);
    });
  } catch (py::error_already_set& e) {
    // The caller repeats a timed-out request, so the time-out leaves as it is.
    py::object timeout_class = ctx.ns.get(names::kLitellm).attr("Timeout");
    if (e.matches(timeout_class)) throw;
    std::string prefix = fill(kHeaderRequestFailure, {{"table_number", table_number}});
    raise_wrapped(e, prefix);
  }
}

}  // namespace vusk::quarvel::table_chunking
