// Private stages of structure parsing and merging, exposed to the tests. Each call runs
// in a fresh run context of the module as sys.modules holds it; the stages of the
// merge share one merge state per call, as inside the merge.
#include "quarvel/structure/stages.h"
#include "quarvel/structure/structure.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;
namespace st = vusk::quarvel::structure;

namespace {

// Binds the parsing and merging stages as Python functions in a "structure" submodule, so that a
// test can run one stage alone on objects it builds itself. The parsing and whole-merge hooks hand
// a context straight to the stage, while the hooks for single merge steps first build a local
// Merge. To chain steps, a test passes one hook's result to the next. The debug argument of those
// single steps is compared by identity: True gives true, but 1 or a non-empty string gives false.
bool debug_flag(py::handle special_debug) { return special_debug.ptr() == Py_True; }

}  // namespace

void register_structure_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("structure");
  m.def(
      "chunk_document",
      [](py::object content, py::object tabletrees, py::object special_debug) {
        // The temporary context lives until the full expression ends, so it covers the whole call.
        // The caller's special_debug object goes on as it is, without debug_flag.
        return st::chunk_document(fresh_context(), content, tabletrees, special_debug);
      },
      py::arg("indented_content"), py::arg("tabletrees"), py::arg("special_debug"));
  m.def(
      "parse_document_structure",
      [](py::object content, py::object tabletrees) {
        return st::parse_document_structure(fresh_context(), content, tabletrees);
      },
      py::arg("indented_content"), py::arg("tabletrees"));
  m.def(
      "parse_indented_content",
      [](py::object content) { return st::parse_indented_content(fresh_context(), content); },
      py::arg("indented_content"));
  m.def(
      "parse_tabletrees",
      [](py::object tabletrees) { return st::parse_tabletrees(fresh_context(), tabletrees); },
      py::arg("tabletrees"));
  m.def(
      "parse_tabletree",
      [](py::object tabletree) { return st::parse_tabletree(fresh_context(), tabletree); },
      py::arg("tabletree"));
  m.def(
      "merge_text_and_table_chunks",
      [](py::object text_chunks, py::object tables_chunks, py::object special_debug) {
        return st::merge_text_and_table_chunks(fresh_context(), text_chunks, tables_chunks,
                                               special_debug);
      },
      py::arg("text_chunks"), py::arg("tables_chunks"), py::arg("special_debug"));
  // The default false is stored as Python's False, which debug_flag reads as off.
  m.def(
      "insert_tables",
      [](py::object text_chunks, py::object tables_chunks, py::object special_debug) {
        // Declared before the merge built on it, so it is destroyed after it.
        run::RunContext ctx = fresh_context();
        st::Merge merge(ctx);
        // The stage takes the number of tables as a Python int: two tables give 2, an empty list
        // 0. An object without a length raises here, before the stage starts.
        py::int_ count(py::len(tables_chunks));
        return st::insert_tables(merge, text_chunks, tables_chunks, count,
                                 debug_flag(special_debug));
      },
      py::arg("text_chunks"), py::arg("tables_chunks"), py::arg("special_debug") = false);
  m.def(
      "split_image_markers",
      [](py::object merged, py::object special_debug) {
        run::RunContext ctx = fresh_context();
        st::Merge merge(ctx);
        return st::split_image_markers(merge, merged, debug_flag(special_debug));
      },
      py::arg("merged"), py::arg("special_debug") = false);
  m.def(
      "split_at_marker",
      [](py::object content) {
        run::RunContext ctx = fresh_context();
        st::Merge merge(ctx);
        return st::split_at_marker(merge, content);
      },
      py::arg("content"));
  m.def(
      "label_pages",
      [](py::object kept, py::object special_debug) {
        run::RunContext ctx = fresh_context();
        st::Merge merge(ctx);
        return st::label_pages(merge, kept, debug_flag(special_debug));
      },
      py::arg("kept"), py::arg("special_debug") = false);
  m.def(
      "number_chunks",
      [](py::object chunks) {
        run::RunContext ctx = fresh_context();
        st::Merge merge(ctx);
        // The returned object is constructed before the local merge and context are destroyed.
        return st::number_chunks(merge, chunks);
      },
      py::arg("chunks"));
}

}  // namespace vusk::quarvel::testing
