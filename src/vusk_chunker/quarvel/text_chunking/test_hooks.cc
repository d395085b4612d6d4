// Private stages of this subsystem, exposed to the tests as _quarvel_stages.text_chunking.
// Each hook runs on a fresh run context of the given archive path; a token limit left
// at None keeps the context's starting value.
#include "quarvel/testing/hooks.h"
#include "quarvel/text_chunking/stages.h"
#include "quarvel/text_chunking/text_chunking.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;
namespace tc = vusk::quarvel::text_chunking;

namespace {

// Limits are set after the context is built, so the stages read them from it like its own. Only
// None means "keep": a limit of 0 is a real override. The table stage tests estimate > limit, so
// with 100 a table of 100 tokens is sent whole and one of 101 goes as records.
run::RunContext context(py::handle archive_path, py::handle text_limit, py::handle table_limit) {
  run::RunContext ctx = fresh_context(archive_path);
  // Borrowing takes a reference of its own, so the limit lives as long as the context.
  if (!text_limit.is_none()) ctx.text_token_limit = py::reinterpret_borrow<py::object>(text_limit);
  if (!table_limit.is_none()) {
    ctx.table_token_limit = py::reinterpret_borrow<py::object>(table_limit);
  }
  return ctx;
}

}  // namespace

void register_text_chunking_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("text_chunking");
  m.def(
      "chunk_document_content",
      [](py::handle content, py::handle tables, py::handle params, py::handle archive_path,
         py::handle text_limit, py::handle table_limit) {
        return tc::chunk_document_content(context(archive_path, text_limit, table_limit),
                                          content, tables, params);
      },
      py::arg("content"), py::arg("tables"), py::arg("chunking_params"), py::kw_only(),
      py::arg("archive_path") = "document.zip", py::arg("text_token_limit") = py::none(),
      py::arg("table_token_limit") = py::none());
  // Returns (indented content, re-indented, text cost total).
  m.def(
      "run_text_stage",
      [](py::handle content, py::handle params, py::handle folder, py::handle path,
         py::handle text_limit) {
        // The archive path only serves to build the context here; the cache location comes from
        // `folder` and `path`.
        run::RunContext ctx = context(py::str("document.zip"), text_limit, py::none());
        py::object total = py::int_(0);
        // `tables` stays at its default None, so lost table markers are not checked. `total` goes
        // in by reference and may be rebound to a new number, so it is read only after the call.
        tc::TextResult r = tc::run_text_stage(ctx, content, params, folder, path, total);
        return py::make_tuple(r.content, py::bool_(r.reindented), total);
      },
      py::arg("content"), py::arg("chunking_params"), py::kw_only(),
      py::arg("cache_folder") = py::none(), py::arg("text_cache_path") = py::none(),
      py::arg("text_token_limit") = py::none());
  // Returns (tabletrees, direct cost total, records cost total).
  m.def(
      "run_table_stage",
      [](py::handle tables, py::handle params, py::handle table_limit) {
        run::RunContext ctx = context(py::str("document.zip"), py::none(), table_limit);
        // Passing the dict by value shares the same Python object, so the stage's trees show up
        // here. When a table ends without a tree the stage raises, and the test gets no partial
        // result.
        py::dict tabletrees;
        tc::TableTotals t = tc::run_table_stage(ctx, tables, params, tabletrees);
        return py::make_tuple(tabletrees, t.direct, t.records);
      },
      py::arg("tables"), py::arg("chunking_params"), py::kw_only(),
      py::arg("table_token_limit") = py::none());
  m.def(
      "reindent_content",
      [](py::handle text) {
        // Two marker lines at indent 2 below a text line at indent 2 both land at 6, since each is
        // measured against input indentation.
        return tc::reindent_content(fresh_context(), text);
      },
      py::arg("indented_content"));
  // For example, "/a/report.v1.zip" gives "/a/report.v1_chunk_cache".
  m.def(
      "cache_folder_path",
      [](py::handle archive_path) { return tc::cache_folder_path(fresh_context(archive_path)); },
      py::arg("archive_path"));
  m.def(
      "write_cache_file",
      [](py::handle folder, py::handle path, py::handle text) {
        // Calls the inner writer rather than store_cache_file, so a failure reaches the test as
        // its original error.
        tc::write_cache_file(current_namespace(), folder, path, text);
      },
      py::arg("folder"), py::arg("path"), py::arg("text"));
}

}  // namespace vusk::quarvel::testing
