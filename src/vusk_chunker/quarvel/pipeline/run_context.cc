/*
 * Builds the marker texts, the regular expression texts that find them and the starting limits
 * that the stages of one run read from a context. Each icon constant goes into both its marker and
 * its pattern, so what is written into a text and what is searched for cannot drift apart. The
 * patterns are left as strings here, not compiled.
 */
#include "quarvel/pipeline/run_context.h"

#include "quarvel/pipeline/constants.h"
#include "quarvel/setup/module_state.h"

namespace vusk::quarvel::pipeline {

namespace {

// prefix + icon + suffix, joined with nothing between them.
py::object join3(py::handle a, py::handle b, py::handle c) {
  return py::reinterpret_borrow<py::object>(a) + b + c;
}

py::object marker(const char* prefix, const char* icon, const char* suffix) {
  return join3(utf8(prefix), utf8(icon), utf8(suffix));
}

// The pattern texts around re.escape(icon).
py::object pattern(const char* prefix, const char* icon, const char* suffix) {
  // Only the icon is escaped; prefix and suffix are regular expression syntax and must stay
  // active. An icon such as "*" would go in as "\*" and match itself instead of repeating what
  // precedes it.
  py::object escaped = global(names::kRe).attr("escape")(utf8(icon));
  return join3(utf8(prefix), escaped, utf8(suffix));
}

}  // namespace

RunContext make_run_context(py::handle archive_path) {
  RunContext c;
  c.archive_path = py::reinterpret_borrow<py::object>(archive_path);
  // This is only the opening part: the item's number and then marker_piece_1 follow it in a text.
  c.table_marker = marker(text::kTableMarkerPrefix, text::kTableIcon, text::kTableMarkerSuffix);
  c.marker_piece_1 = utf8(text::kTableMarkerEnd);
  c.table_marker_pattern =
      pattern(text::kTablePatternPrefix, text::kTableIcon, text::kTablePatternSuffix);
  c.image_marker = marker(text::kImageMarkerPrefix, text::kImageIcon, text::kImageMarkerSuffix);
  c.marker_piece_2 = utf8(text::kImageMarkerEnd);
  c.image_marker_pattern =
      pattern(text::kImagePatternPrefix, text::kImageIcon, text::kImagePatternSuffix);
  c.image_marker_pattern_2 =
      pattern(text::kImageSplitPatternPrefix, text::kImageIcon, text::kImageSplitPatternSuffix);
  c.marker_piece_3 = utf8(text::kStandaloneMarker);
  c.marker_piece_4 = utf8(text::kImageSectionEnd);
  c.page_marker = marker(text::kPageMarkerPrefix, text::kPageIcon, text::kPageMarkerSuffix);
  c.marker_piece_5 = utf8(text::kPageMarkerEnd);
  c.page_marker_pattern =
      pattern(text::kPagePatternPrefix, text::kPageIcon, text::kPagePatternSuffix);
  c.primary_token_budget = py::int_(text::kStartTokenBudget);
  // Has to be set before default_token_limit copies it below, since a default-constructed
  // py::object is null.
  c.secondary_token_budget = py::int_(text::kStartTokenBudget);
  c.min_set_tokens = py::int_(text::kMinSetTokens);
  c.max_set_tokens = py::int_(text::kMaxSetTokens);
  c.debug_switch = py::int_(text::kDebugSwitch);
  // Fixed now, before build_chunking_params can change the table budget.
  c.default_token_limit = c.secondary_token_budget;
  // Python ints are immutable, so giving secondary_token_budget a new value later leaves
  // default_token_limit at the starting one.
  return c;
}

}  // namespace vusk::quarvel::pipeline
