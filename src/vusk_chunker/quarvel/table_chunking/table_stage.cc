// process_html_table: a large table's records to the model, whole when they fit one
// request, else a sample whose answer the table answer check extends to every record.
#include <string>

#include "common/text_format.h"
#include "quarvel/requests/constants.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"
#include "quarvel/table_check/table_check.h"
#include "quarvel/table_chunking/constants.h"
#include "quarvel/table_chunking/stages.h"
#include "quarvel/table_chunking/table_chunking.h"

namespace vusk::quarvel::table_chunking {

namespace rq = requests;
using run::to_str;

// One budget check picks the branch, and the same flag later picks the messages. Nothing is caught
// here, so a failure at any step goes to the caller, which adds the table number.
py::object request_table_tree(const RunContext& ctx, py::handle records, py::handle table_number,
                              py::handle chunking_params) {
  py::object whole_prompt = run::item(chunking_params, keys::kSecondaryPrompt);
  py::object encoding_model = run::item(chunking_params, keys::kEncodingModel);
  // The check measures the records with the whole-table prompt, even though the overflow branch
  // then sends different texts.
  bool overflow = is_true(
      rq::records_exceed_token_limit(ctx, records, whole_prompt, encoding_model));
  py::object json = ctx.ns.get(names::kJson);

  // Stays a null object when the records fit; only the overflow branches set and read it.
  py::object prompt;
  if (overflow) {
    ctx.ns.print(fill(kSampledNotice, {{"table_number", table_number}}));
    // A Python slice stops at the end of the sequence, so fewer than kSampleSize records give them
    // all instead of an error.
    py::object sample = steal(PySequence_GetSlice(records.ptr(), 0, kSampleSize));
    py::object sample_json = json.attr("dumps")(sample);
    py::object head = run::item(chunking_params, keys::kFixedPrompt1);
    py::object tail = run::item(chunking_params, keys::kFixedPrompt2);
    // None and an empty string are both falsy, so either prompt half missing in this way stops the
    // work before a request is sent.
    if (!is_true(head) || !is_true(tail)) raise_exception(kSampleRefusal);
    prompt = to_str(head) + to_str(sample_json) + utf8(kPromptJoiner) + to_str(tail);
  } else {
    ctx.ns.print(fill(kWholeTableNotice, {{"table_number", table_number}}));
  }

  py::object provider = to_str(run::item(chunking_params, keys::kProvider));
  py::object model = run::item(chunking_params, keys::kTableModel);
  py::list messages;
  if (overflow) {
    messages = rq::build_messages(utf8(kSampleInstruction), prompt);
    ctx.ns.print(fill(kSampleRequestNotice, {{"provider", provider}, {"model", model}}));
  } else {
    // The same two texts whose sizes the budget check added.
    py::object records_json = json.attr("dumps")(records);
    messages = rq::build_messages(whole_prompt, records_json);
    ctx.ns.print(fill(kWholeRequestNotice, {{"provider", provider}, {"model", model}}));
  }

  py::object response = rq::send_completion(ctx.ns, messages, provider, model, chunking_params);
  py::object answer = rq::response_answer(response).attr("strip")();
  // Handed back as received, possibly None, so that the caller can still tell a missing price from
  // a cost of zero.
  py::object cost = rq::response_cost(response);
  return py::make_tuple(answer, cost, py::bool_(overflow));
}

py::object process_html_table(const RunContext& ctx, py::handle html_table,
                              py::handle table_number, py::handle chunking_params) {
  ctx.ns.print(fill(kStageStart, {{"table_number", table_number}}));
  // Its errors name the table already and pass unchanged.
  py::tuple costed = html_table_to_records(ctx, html_table, table_number, chunking_params);
  py::object records = costed[0];
  py::object records_cost = costed[1];
  // A Python int, so the additions below follow Python's number rules.
  py::object request_cost = py::int_(0);

  py::object answer;
  bool overflow = false;
  try {
    // The lambda returns None and hands its results out through the captured answer, overflow and
    // request_cost.
    python_errors([&]() -> py::object {
      py::tuple tree = request_table_tree(ctx, records, table_number, chunking_params);
      answer = tree[0];
      py::object call_cost = tree[1];
      overflow = is_true(tree[2]);
      // Tested on the raw cost, because usable_cost turns a non-number into 0.0 and hides the
      // difference. With a records cost of 0.002 and a call cost of None, the notice is printed
      // and the total stays 0.002.
      if (rq::is_unusable_cost(call_cost)) ctx.ns.print(utf8(kNoCostNotice));
      request_cost = request_cost + usable_cost(call_cost);
      return py::none();
    });
  } catch (py::error_already_set& e) {
    std::string prefix = fill(kTreeRequestFailure, {{"table_number", table_number}});
    // Must not return: the code below would go on with a null answer.
    raise_wrapped(e, prefix);
  }

  // Without overflow the model was sent every record, so its answer is final and the table check
  // is skipped.
  if (!overflow) return py::make_tuple(answer, records_cost + request_cost);
  try {
    // A second guard, apart from the first, so that a failed check carries its own message and not
    // that of the request.
    return python_errors([&]() -> py::object {
      py::object tree_text =
          table_check::check_table_content(ctx, answer, records, table_number);
      return py::make_tuple(tree_text, records_cost + request_cost);
    });
  } catch (py::error_already_set& e) {
    std::string prefix = fill(kTreeCheckFailure, {{"table_number", table_number}});
    raise_wrapped(e, prefix);
  }
}

}  // namespace vusk::quarvel::table_chunking
