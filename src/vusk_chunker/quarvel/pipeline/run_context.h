// The run context: what every stage of one call of process() shares. A new one is
// made for every call and nothing of it outlives the call.
#pragma once

#include "common/pyutil.h"

namespace vusk::quarvel::pipeline {

namespace py = pybind11;

struct RunContext {
  py::object archive_path;
  py::object table_marker;
  py::object marker_piece_1;        // end of the table marker
  py::object table_marker_pattern;  // group 1: the table number
  py::object image_marker;
  py::object marker_piece_2;        // end of the image marker
  py::object image_marker_pattern;
  py::object image_marker_pattern_2;  // splits a text at image markers
  py::object marker_piece_3;          // stand-alone marker
  py::object marker_piece_4;          // end of an image section
  py::object page_marker;
  py::object marker_piece_5;        // end of the page marker
  py::object page_marker_pattern;   // group 1: the page number
  py::object primary_token_budget;    // text token limit, int
  py::object secondary_token_budget;  // table token limit, int
  py::object min_set_tokens;
  py::object max_set_tokens;
  py::object debug_switch;
  // Default limit of the records budget check: the table budget when the run began.
  py::object default_token_limit;
};

// A fresh context for one run, every member set to its starting value.
RunContext make_run_context(py::handle archive_path);

}  // namespace vusk::quarvel::pipeline
