#include "quarvel/run/run_context.h"

#include "quarvel/run/keys.h"

namespace vusk::quarvel::run {

RunContext make_run_context(const Namespace& ns, py::handle archive_path) {
  using namespace keys;
  RunContext c(ns);
  c.archive_path = py::reinterpret_borrow<py::object>(archive_path);
  c.table_marker = utf8(kTableMarker);
  c.table_marker_end = utf8(kMarkerEnd);
  c.table_marker_pattern = utf8(kTableMarkerPattern);
  c.image_marker = utf8(kImageMarker);
  c.image_marker_end = utf8(kMarkerEnd);
  c.image_marker_pattern = utf8(kImageMarkerPattern);
  c.image_split_pattern = utf8(kImageSplitPattern);
  c.standalone_marker = utf8(kStandaloneMarker);
  c.image_section_end = utf8(kImageSectionEnd);
  c.page_marker = utf8(kPageMarker);
  c.page_marker_end = utf8(kMarkerEnd);
  c.page_marker_pattern = utf8(kPageMarkerPattern);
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
