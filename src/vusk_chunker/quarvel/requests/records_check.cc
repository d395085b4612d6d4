// Whether a table's records, written as JSON, and a prompt exceed a token budget.
#include "common/text_format.h"
#include "quarvel/requests/constants.h"
#include "quarvel/requests/requests.h"

namespace vusk::quarvel::requests {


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
    ctx.ns.print(fill(kRecordCountNotice, {{"count", py::int_(py::len(records))}}));
    ctx.ns.print(fill(kRecordsEstimateNotice, {{"tokens", records_estimate}}));
    ctx.ns.print(fill(kPromptEstimateNotice, {{"tokens", prompt_estimate}}));
  }

  py::handle limit = token_limit ? token_limit : py::handle(ctx.default_token_limit);
  int fits = PyObject_RichCompareBool(total.ptr(), limit.ptr(), Py_LE);
  if (fits < 0) throw py::error_already_set();
  ctx.ns.print(fill(fits ? kFitsNotice : kExceedsNotice, {{"total", total}, {"limit", limit}}));
  return py::bool_(!fits);
}

}  // namespace vusk::quarvel::requests
