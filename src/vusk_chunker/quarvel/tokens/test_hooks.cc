// Private stages of this subsystem, exposed to the tests as _quarvel_stages.tokens.
#include "quarvel/testing/hooks.h"
#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::testing {

namespace t = vusk::quarvel::tokens;
namespace text = vusk::quarvel::tokens::text;

// Arguments are py::handle, which pybind11 passes on unconverted, so a value of the wrong type
// reaches the stage itself and a test sees the stage's own error. Lambdas that need a namespace
// ask for current_namespace() in their body, so it is fetched at each call and not once at
// registration.
void register_tokens_hooks(pybind11::module_& parent) {
  namespace py = pybind11;
  py::module_ m = parent.def_submodule("tokens");
  m.def("is_fine_tuned_model", [](py::handle name) { return t::is_fine_tuned_model(name); },
        py::arg("model_name"));
  m.def("base_model_of_fine_tune", [](py::handle name) { return t::base_model_of_fine_tune(current_namespace(), name); },
        py::arg("model_name"));
  m.def("compile_primary_pattern", [] { return t::compile_primary_pattern(current_namespace()); });
  m.def("compile_secondary_pattern", [] { return t::compile_secondary_pattern(current_namespace()); });
  // Uses the overload that builds its own SegmentPatterns, so no compiled pattern object is held
  // over from one call to the next.
  m.def("split_text_segments", [](py::handle s) { return t::split_text_segments(current_namespace(), s); },
        py::arg("text"));
  m.def("find_sentence_cut",
        [](py::handle tokens, py::handle limit, py::handle direction) {
          return t::find_sentence_cut(tokens, limit, direction);
        },
        py::arg("tokens"), py::arg("limit"), py::arg("direction") = text::kDefaultDirection);
  m.def("estimate_floor_over",
        [](py::handle text, py::handle model_name, py::handle limit) -> py::object {
          // An empty optional becomes None, which lets a caller tell "no floor" from an integer
          // floor.
          std::optional<py::object> floor =
              t::estimate_floor_over(current_namespace(), text, model_name, limit);
          return floor ? *floor : py::none();
        },
        py::arg("text"), py::arg("model_name"), py::arg("limit"));
}

}  // namespace vusk::quarvel::testing
