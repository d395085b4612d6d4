// The text stage: the whole document text to the model in one request, made once more
// after a time-out, and its answer re-indented into the indented content.
#include <optional>

#include "common/text_format.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"
#include "quarvel/run/names.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"
#include "quarvel/tokens/tokens.h"

namespace vusk::quarvel::text_chunking {

namespace {

// Only a text that is one table marker and nothing else needs no outline. The
// stripped copy goes before the text is counted.
bool is_one_table_marker(const RunContext& ctx, py::handle content) {
  py::object stripped = content.attr("strip")();
  return is_true(ctx.ns.get(names::kRe).attr("fullmatch")(ctx.table_marker_pattern, stripped));
}

}  // namespace

// The one refusal of a text over the limit; `estimate` is its count, or the floor
// under the count of a text refused before it was counted.
void refuse_text_over_limit(py::handle estimate, py::handle limit) {
  raise_exception(fill(text::kTextOverLimitError, {{"estimate", estimate}, {"limit", limit}}));
}

TextResult run_text_stage(const RunContext& ctx, py::handle content,
                          py::handle chunking_params, py::handle cache_folder,
                          py::handle text_cache_path, py::object& text_total,
                          py::handle tables) {
  const Namespace& ns = ctx.ns;
  if (is_one_table_marker(ctx, content)) {
    ns.print(fill(text::kMarkerOnlyNotice, {{"content", content}}));
    return {py::reinterpret_borrow<py::object>(content), false, false};
  }

  py::object model_name = chunking_params[utf8(keys::kEncodingModel)];
  // A text that no count could bring under the limit is refused untokenised.
  if (std::optional<py::object> floor =
          tokens::estimate_floor_over(ns, content, model_name, ctx.text_token_limit)) {
    refuse_text_over_limit(*floor, ctx.text_token_limit);
  }
  py::object estimate = ns.get(names::kEstimateTokens)(content, model_name);
  if (compare(estimate, ctx.text_token_limit, Py_GT)) {
    refuse_text_over_limit(estimate, ctx.text_token_limit);
  }
  ns.print(fill(text::kTextEstimateNotice, {{"estimate", estimate}}));
  py::object timeout = run::to_float(chunking_params[utf8(keys::kTimeout)]);
  long attempt = 1;

  auto request = [&]() -> py::object {
    auto [answer, cost] = run::unpack<2>(
        requests::request_text_completion(ctx, content, Py_True, chunking_params));
    add_cost(text_total, cost);
    ns.print(utf8(text::kTextAnsweredNotice));
    return reindent_content(ctx, answer);
  };

  py::object indented;
  try {
    try {
      indented = request();
    } catch (py::error_already_set&) {
      throw;
    } catch (...) {
      rethrow_as_python_error();
    }
  } catch (py::error_already_set& e) {
    py::object timeout_class = ns.get(names::kLitellm).attr("Timeout");
    if (!e.matches(timeout_class)) raise_wrapped(e, text::kTextRequestErrorPrefix);
  }
  if (!indented) {
    // Only a time-out gets here. Once more, at once; whatever this attempt raises leaves
    // the stage as it is.
    attempt += 1;
    ns.print(
        fill(text::kTextTimeoutNotice, {{"timeout", timeout}, {"attempt", py::int_(attempt)}}));
    indented = request();
  }

  // A blank outline, or one whose table markers do not match the tables, is refused by
  // the driver; caching it would refuse every later run without asking the model again.
  const bool cache = !text_cache_path.is_none() && !is_blank(indented) &&
                     (tables.is_none() || compare_table_markers(ctx, indented, tables).none());
  if (cache) {
    ns.print(fill(text::kTextCacheWriteNotice, {{"path", text_cache_path}}));
    store_cache_file(ns, cache_folder, text_cache_path, indented);
  }
  return {indented, true, cache};
}

}  // namespace vusk::quarvel::text_chunking
