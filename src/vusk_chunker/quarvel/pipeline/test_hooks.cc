// Private stages of this subsystem, exposed to the tests as _quarvel_stages.pipeline.
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/pipeline.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;
namespace p = vusk::quarvel::pipeline;
namespace text = vusk::quarvel::pipeline::text;

namespace {

// The members of a run context, by name, in their order.
py::dict context_dict(const p::RunContext& c) {
  py::dict d;
  d["archive_path"] = c.archive_path;
  d["table_marker"] = c.table_marker;
  d["marker_piece_1"] = c.marker_piece_1;
  d["table_marker_pattern"] = c.table_marker_pattern;
  d["image_marker"] = c.image_marker;
  d["marker_piece_2"] = c.marker_piece_2;
  d["image_marker_pattern"] = c.image_marker_pattern;
  d["image_marker_pattern_2"] = c.image_marker_pattern_2;
  d["marker_piece_3"] = c.marker_piece_3;
  d["marker_piece_4"] = c.marker_piece_4;
  d["page_marker"] = c.page_marker;
  d["marker_piece_5"] = c.marker_piece_5;
  d["page_marker_pattern"] = c.page_marker_pattern;
  d["primary_token_budget"] = c.primary_token_budget;
  d["secondary_token_budget"] = c.secondary_token_budget;
  d["min_set_tokens"] = c.min_set_tokens;
  d["max_set_tokens"] = c.max_set_tokens;
  d["debug_switch"] = c.debug_switch;
  d["default_token_limit"] = c.default_token_limit;
  return d;
}

}  // namespace

void register_pipeline_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("pipeline");
  m.def("make_run_context", [](py::handle path) { return context_dict(p::make_run_context(path)); },
        py::arg("archive_path"));
  // Runs the stage on a fresh context; returns (chunking_params, context afterwards).
  m.def("build_chunking_params",
        [](py::handle config, py::handle file_type) {
          p::RunContext ctx = p::make_run_context(py::str("document.zip"));
          py::dict params = p::build_chunking_params(ctx, config, file_type);
          return py::make_tuple(params, context_dict(ctx));
        },
        py::arg("model_config"), py::arg("original_file_type"));
  m.def("extract_archive", [](py::handle path) { return p::extract_archive(path); },
        py::arg("archive_path"));
  m.def("ensure_directory", [](py::handle path) { p::ensure_directory(path); },
        py::arg("dir_path"));

  py::dict c;
  c["process_error_prefix"] = text::kProcessErrorPrefix;
  c["prompt_general"] = py::make_tuple(text::kPromptG1, text::kPromptG2, text::kPromptG3,
                                       text::kPromptG4, text::kPromptG5, text::kPromptG6,
                                       text::kPromptG7);
  c["prompt_pdf"] = py::make_tuple(text::kPromptP1, text::kPromptP2, text::kPromptP3,
                                   text::kPromptP4, text::kPromptP5);
  c["default_secondary_prompt"] = text::kDefaultSecondaryPrompt;
  c["fixed_prompt_1"] = text::kFixedPrompt1Text;
  c["fixed_prompt_2"] = text::kFixedPrompt2Text;
  c["working_dir_prefix"] = text::kWorkingDirPrefix;
  m.attr("constants") = c;
}

}  // namespace vusk::quarvel::testing
