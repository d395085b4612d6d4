// Private stages of this subsystem, exposed to the tests as _quarvel_stages.chunk_sets.
// Each runs in the chunking module's current namespace, in a fresh run context.
#include "quarvel/chunk_sets/stages.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace cs = vusk::quarvel::chunk_sets;

void register_chunk_sets_hooks(pybind11::module_& parent) {
  namespace py = pybind11;
  py::module_ m = parent.def_submodule("chunk_sets");
  m.def("make_chunk_token_record",
        [](py::handle chunk, py::handle model) {
          // The namespace is fetched inside the lambda, at each call and not at registration, so a
          // test works with the one current when it calls.
          return cs::make_chunk_token_record(current_namespace(), chunk, model);
        },
        py::arg("chunk"), py::arg("encoding_model_name"));
  m.def("collapse_chunks_under_limit",
        [](py::handle chunks, py::handle limit) {
          return cs::collapse_chunks_under_limit(current_namespace(), chunks, limit);
        },
        py::arg("chunks"), py::arg("token_limit"));
  m.def("merge_collapsed_chunks",
        [](py::handle runs, py::handle limit) {
          return cs::merge_collapsed_chunks(current_namespace(), runs, limit);
        },
        py::arg("collapsed_chunks"), py::arg("token_limit"));
  m.def("collect_enclosing_runs",
        [](py::handle chunk, py::handle runs) {
          // Despite its name, chunk is read through the run keys for depth and start, so a test
          // passes a run mapping here, not a stored chunk.
          return cs::collect_enclosing_runs(current_namespace(), chunk, runs);
        },
        py::arg("chunk"), py::arg("chunk_list"));
  // Takes no namespace because the stage prints nothing: its errors reach the test as exceptions,
  // not as a printed line with an empty list.
  m.def("get_chunk_text_by_index",
        [](py::handle index, py::handle chunks) { return cs::get_chunk_text_by_index(index, chunks); },
        py::arg("chunk_index"), py::arg("chunks"));
  m.def("expand_chunk_ranges",
        [](py::handle runs) { return cs::expand_chunk_ranges(current_namespace(), runs); },
        py::arg("chunk_structure"));
  m.def("drop_subset_lists",
        [](py::handle lists) { return cs::drop_subset_lists(current_namespace(), lists); },
        py::arg("lists"));
  m.def("assemble_chunk_sets",
        [](py::handle chunks, py::handle model, py::handle special_debug) {
          return cs::assemble_chunk_sets(fresh_context(), chunks, model, special_debug);
        },
        py::arg("chunks"), py::arg("encoding_model_name"), py::arg("special_debug") = false);
  // The same, with what the run did: (sets, {"passes", "budget", "start_budget"}). A
  // dict given as `stats` is filled as well, also when the run fails.
  m.def("assemble_chunk_sets_with_stats",
        [](py::handle chunks, py::handle model, py::handle special_debug, py::object given) {
          // Declared outside the try, so the values written before an error are still there for
          // the catch block.
          cs::AssemblyStats stats;
          // A given dict is borrowed, not copied: d is the caller's own object, so what fill()
          // writes shows up there. The argument has to be a dict or None.
          py::dict d = given.is_none() ? py::dict() : py::reinterpret_borrow<py::dict>(given);
          // Captures by reference and runs after the stage on both paths, so it reads the values
          // as the run left them.
          auto fill = [&] {
            d["passes"] = stats.passes;
            d["budget"] = stats.budget;
            d["start_budget"] = stats.start_budget;
          };
          py::object sets;
          try {
            sets = cs::assemble_chunk_sets(fresh_context(), chunks, model, special_debug, &stats);
          } catch (py::error_already_set&) {
            // A failed run returns no tuple, so the dict the caller passed in is the only way to
            // the numbers. They are written before the error goes on.
            fill();
            throw;
          }
          fill();
          return py::make_tuple(sets, d);
        },
        py::arg("chunks"), py::arg("encoding_model_name"), py::arg("special_debug") = false,
        py::arg("stats") = py::none());
}

}  // namespace vusk::quarvel::testing
