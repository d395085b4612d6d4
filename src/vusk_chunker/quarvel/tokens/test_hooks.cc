// Private stages of this subsystem, exposed to the tests as _quarvel_stages.tokens.
#include "quarvel/testing/hooks.h"
#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::testing {

namespace t = vusk::quarvel::tokens;
namespace text = vusk::quarvel::tokens::text;

void register_tokens_hooks(pybind11::module_& parent) {
  namespace py = pybind11;
  py::module_ m = parent.def_submodule("tokens");
  m.def("is_fine_tuned_model", [](py::handle name) { return t::is_fine_tuned_model(name); },
        py::arg("model_name"));
  m.def("base_model_of_fine_tune", [](py::handle name) { return t::base_model_of_fine_tune(current_namespace(), name); },
        py::arg("model_name"));
  m.def("compile_primary_pattern", [] { return t::compile_primary_pattern(current_namespace()); });
  m.def("compile_secondary_pattern", [] { return t::compile_secondary_pattern(current_namespace()); });
  m.def("split_text_segments", [](py::handle s) { return t::split_text_segments(current_namespace(), s); },
        py::arg("text"));
  m.def("find_sentence_cut",
        [](py::handle tokens, py::handle limit, py::handle direction) {
          return t::find_sentence_cut(tokens, limit, direction);
        },
        py::arg("tokens"), py::arg("limit"), py::arg("direction") = text::kDefaultDirection);

  py::dict c;
  c["fine_tune_prefixes"] =
      py::make_tuple(text::kFineTunePrefix1, text::kFineTunePrefix2, text::kFineTunePrefix3);
  c["base_model_pattern"] = text::kBaseModelPattern;
  c["fallback_encoding_name"] = text::kFallbackEncodingName;
  c["default_encoding_name"] = text::kDefaultEncodingName;
  c["no_encoding_lead"] = text::kNoEncodingLead;
  c["no_encoding_close"] = text::kNoEncodingClose;
  c["estimate_warning"] = text::kEstimateWarning;
  c["encode_warning"] = text::kEncodeWarning;
  c["token_budget"] = text::kTokenBudget;
  c["edge_lines"] = text::kEdgeLines;
  c["head_segments"] = text::kHeadSegments;
  c["tail_segments"] = text::kTailSegments;
  c["tab_replacement"] = text::kTabReplacement;
  c["inline_gap_text"] = text::kInlineGapText;
  c["gap_marker"] = text::kGapMarker;
  c["primary_pattern"] = text::kPrimaryPattern;
  c["secondary_pattern"] = text::kSecondaryPattern;
  c["gap_piece_pattern"] = text::kGapPiecePattern;
  c["tail_piece_pattern"] = text::kTailPiecePattern;
  c["forward_direction_name"] = text::kForwardDirection;
  c["backward_direction_name"] = text::kBackwardDirection;
  c["default_direction_name"] = text::kDefaultDirection;
  m.attr("constants") = c;
}

}  // namespace vusk::quarvel::testing
