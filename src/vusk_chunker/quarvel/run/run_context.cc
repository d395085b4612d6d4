#include "quarvel/run/run_context.h"

#include "quarvel/run/keys.h"

namespace vusk::quarvel::run {

namespace {

// prefix + icon + suffix, joined with nothing between them.
py::object join3(py::handle a, py::handle b, py::handle c) {
  return py::reinterpret_borrow<py::object>(a) + b + c;
}

py::object marker(const char* prefix, const char* icon, const char* suffix) {
  return join3(utf8(prefix), utf8(icon), utf8(suffix));
}

// The pattern texts around re.escape(icon).
py::object pattern(const Namespace& ns, const char* prefix, const char* icon,
                   const char* suffix) {
  py::object escaped = ns.get(names::kRe).attr("escape")(utf8(icon));
  return join3(utf8(prefix), escaped, utf8(suffix));
}

}  // namespace

RunContext make_run_context(const Namespace& ns, py::handle archive_path) {
  using namespace keys;
  RunContext c(ns);
  c.archive_path = py::reinterpret_borrow<py::object>(archive_path);
  c.table_marker = marker(kTableMarkerPrefix, kTableIcon, kTableMarkerSuffix);
  c.table_marker_end = utf8(kTableMarkerEnd);
  c.table_marker_pattern = pattern(ns, kTablePatternPrefix, kTableIcon, kTablePatternSuffix);
  c.image_marker = marker(kImageMarkerPrefix, kImageIcon, kImageMarkerSuffix);
  c.image_marker_end = utf8(kImageMarkerEnd);
  c.image_marker_pattern = pattern(ns, kImagePatternPrefix, kImageIcon, kImagePatternSuffix);
  c.image_split_pattern =
      pattern(ns, kImageSplitPatternPrefix, kImageIcon, kImageSplitPatternSuffix);
  c.standalone_marker = utf8(kStandaloneMarker);
  c.image_section_end = utf8(kImageSectionEnd);
  c.page_marker = marker(kPageMarkerPrefix, kPageIcon, kPageMarkerSuffix);
  c.page_marker_end = utf8(kPageMarkerEnd);
  c.page_marker_pattern = pattern(ns, kPagePatternPrefix, kPageIcon, kPagePatternSuffix);
  c.text_token_limit = py::int_(kStartTokenBudget);
  c.table_token_limit = py::int_(kStartTokenBudget);
  c.min_set_tokens = py::int_(kMinSetTokens);
  c.max_set_tokens = py::int_(kMaxSetTokens);
  c.debug_mode = false;  // process() runs without diagnostics
  // Fixed now, before build_chunking_params can change the table limit.
  c.default_token_limit = c.table_token_limit;
  return c;
}

}  // namespace vusk::quarvel::run
