// Private stages of this subsystem, exposed to the tests as _quarvel_stages.pipeline.
#include "quarvel/pipeline/pipeline.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/run/directories.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;
namespace p = vusk::quarvel::pipeline;

namespace {

// The members of a run context, by name, in their order.
py::dict context_dict(const run::RunContext& c) {
  // The dict takes references to the context's present values, so it is a snapshot: a member that
  // is rebound afterwards does not change here.
  py::dict d;
  d["archive_path"] = c.archive_path;
  d["table_marker"] = c.table_marker;
  d["table_marker_end"] = c.table_marker_end;
  d["table_marker_pattern"] = c.table_marker_pattern;
  d["image_marker"] = c.image_marker;
  d["image_marker_end"] = c.image_marker_end;
  d["image_marker_pattern"] = c.image_marker_pattern;
  d["image_split_pattern"] = c.image_split_pattern;
  d["standalone_marker"] = c.standalone_marker;
  d["image_section_end"] = c.image_section_end;
  d["page_marker"] = c.page_marker;
  d["page_marker_end"] = c.page_marker_end;
  d["page_marker_pattern"] = c.page_marker_pattern;
  d["text_token_limit"] = c.text_token_limit;
  d["table_token_limit"] = c.table_token_limit;
  d["min_set_tokens"] = c.min_set_tokens;
  d["max_set_tokens"] = c.max_set_tokens;
  d["debug_mode"] = py::bool_(c.debug_mode);
  d["default_token_limit"] = c.default_token_limit;
  return d;
}

}  // namespace

// The handlers take plain handles, so arguments reach the stages unconverted. Namespace and
// context are fetched inside each call, not at registration, so no context carries over from one
// call to the next.
void register_pipeline_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("pipeline");
  m.def("make_run_context", [](py::handle path) { return context_dict(fresh_context(path)); },
        py::arg("archive_path"));
  // Runs the stage on a fresh context; returns (chunking_params, context afterwards).
  m.def("build_chunking_params",
        [](py::handle config, py::handle file_type) {
          // A named local, because the stage takes the context by non-const reference and writes
          // the token budgets into it.
          run::RunContext ctx = fresh_context();
          py::dict params = p::build_chunking_params(ctx, config, file_type);
          // The context is read only after the stage has run, so the dict shows the budgets as the
          // stage left them.
          return py::make_tuple(params, context_dict(ctx));
        },
        py::arg("model_config"), py::arg("original_file_type"));
  m.def("extract_archive", [](py::handle path) { return p::extract_archive(current_namespace(), path); },
        py::arg("archive_path"));
  m.def("ensure_directory", [](py::handle path) { run::ensure_directory(current_namespace(), path); },
        py::arg("dir_path"));
  // Returns (words kept, words of the document).
  m.def("count_kept_words",
        [](py::handle content, py::handle chunks) {
          // A document word can be matched only as often as it occurs: content "a a b" with one
          // chunk "a a a" gives (2, 3), as the third "a" finds none left and "b" is never taken.
          p::WordCounts words = p::count_words(fresh_context(), content, chunks);
          return py::make_tuple(words.kept, words.total);
        },
        py::arg("content"), py::arg("chunks"));
  // Returns (words added, words of the chunks outside tables).
  m.def("count_added_words",
        [](py::handle content, py::handle chunks) {
          // The same input, "a a b" against a chunk "a a a" without a table label, gives (1, 3):
          // two of the chunk's three words are covered and one is added. With a table label the
          // chunk counts towards neither number, and the result is (0, 0).
          p::WordCounts words = p::count_words(fresh_context(), content, chunks);
          return py::make_tuple(words.added, words.outside_tables);
        },
        py::arg("content"), py::arg("chunks"));

}

}  // namespace vusk::quarvel::testing
