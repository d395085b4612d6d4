// Whether a table's records, written as JSON, and a prompt exceed a token budget.
#include "quarvel/requests/constants.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"

namespace vusk::quarvel::requests {

namespace {

using run::to_str;

void notice(const Namespace& ns, const char* const parts[2], py::handle value) {
  ns.print(utf8(parts[0]) + to_str(value) + utf8(parts[1]));
}

void notice(const Namespace& ns, const char* const parts[3], py::handle total,
            py::handle limit) {
  ns.print(utf8(parts[0]) + to_str(total) + utf8(parts[1]) + to_str(limit) + utf8(parts[2]));
}

}  // namespace

py::object records_exceed_token_limit(const RunContext& ctx, py::handle records,
                                      py::handle not_ov_prompt,
                                      py::handle encoding_model_name, py::handle token_limit) {
  // json.dumps with its defaults: non-ASCII characters are measured as \uXXXX escapes.
  py::object json_text = ctx.ns.get(names::kJson).attr("dumps")(records);
  py::object estimate = ctx.ns.get(names::kEstimateTokens);
  py::object records_estimate = estimate(json_text, encoding_model_name);
  py::object prompt_estimate = estimate(not_ov_prompt, encoding_model_name);
  py::object total = records_estimate + prompt_estimate;

  if (ctx.debug_mode) {
    notice(ctx.ns, kRecordCountNotice, py::int_(py::len(records)));
    notice(ctx.ns, kRecordsEstimateNotice, records_estimate);
    notice(ctx.ns, kPromptEstimateNotice, prompt_estimate);
  }

  py::handle limit = token_limit ? token_limit : py::handle(ctx.default_token_limit);
  int fits = PyObject_RichCompareBool(total.ptr(), limit.ptr(), Py_LE);
  if (fits < 0) throw py::error_already_set();
  if (fits) {
    notice(ctx.ns, kFitsNotice, total, limit);
    return py::bool_(false);
  }
  notice(ctx.ns, kExceedsNotice, total, limit);
  return py::bool_(true);
}

}  // namespace vusk::quarvel::requests
