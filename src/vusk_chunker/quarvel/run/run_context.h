// The run context: what every stage of one call of process() shares. A new one is
// made for every call and nothing of it outlives the call.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/namespace.h"

namespace vusk::quarvel::run {

namespace py = pybind11;

struct RunContext {
  explicit RunContext(const Namespace& ns) : ns(ns) {}

  Namespace ns;  // the module the call came through
  py::object archive_path;
  py::object table_marker;
  py::object table_marker_end;
  py::object table_marker_pattern;  // group 1: the table number
  py::object image_marker;
  py::object image_marker_end;
  py::object image_marker_pattern;  // group 1: the image number
  py::object image_split_pattern;   // an image marker inside a longer text, no group
  py::object standalone_marker;     // an image without text, on a line of its own
  py::object image_section_end;     // closes the lines of the current image
  py::object page_marker;
  py::object page_marker_end;
  py::object page_marker_pattern;  // group 1: the page number
  py::object text_token_limit;     // int, the one text request
  py::object table_token_limit;    // int, a table sent whole
  py::object min_set_tokens;
  py::object max_set_tokens;
  bool debug_mode = false;  // extra printed diagnostics; decided once per run
  // Default limit of the records budget check: the table limit when the run began.
  py::object default_token_limit;
};

// A fresh context for one run, every member set to its starting value.
RunContext make_run_context(const Namespace& ns, py::handle archive_path);

}  // namespace vusk::quarvel::run
