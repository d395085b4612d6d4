// Private stages of this subsystem, exposed to the tests. Every hook runs in a fresh run
// context; `debug` switches its diagnostics on and `token_limit` replaces the default
// limit of the records budget check.
#include "quarvel/table_chunking/stages.h"
#include "quarvel/table_chunking/table_chunking.h"
#include "quarvel/testing/hooks.h"

namespace vusk::quarvel::testing {

namespace py = pybind11;
namespace tc = vusk::quarvel::table_chunking;

namespace {

// A token_limit of None keeps the default limit that the fresh context came with. Each hook call
// builds its own context, so a debug flag or limit set for one call does not carry over to the
// next.
run::RunContext context(bool debug, const py::object& token_limit) {
  run::RunContext ctx = fresh_context();
  ctx.debug_mode = debug;
  if (!token_limit.is_none()) ctx.default_token_limit = token_limit;
  return ctx;
}

}  // namespace

// Adds a table_chunking submodule to the parent; the argument names given here are what tests use
// as keywords.
void register_table_chunking_hooks(py::module_& parent) {
  py::module_ m = parent.def_submodule("table_chunking");
  m.def(
      "process_html_table",
      [](py::object html, py::object number, py::object params, bool debug, py::object limit) {
        // The context is a temporary that lives until the full call expression ends, so the
        // reference the stage takes stays valid throughout. Debug and limit are keyword-only on
        // the Python side.
        return tc::process_html_table(context(debug, limit), html, number, params);
      },
      py::arg("html_table"), py::arg("table_number"), py::arg("chunking_params"), py::kw_only(),
      py::arg("debug") = false, py::arg("token_limit") = py::none());
  m.def(
      "html_table_to_records",
      [](py::object html, py::object number, py::object params, bool debug) {
        // Takes no token_limit, so the context keeps its default one.
        return tc::html_table_to_records(context(debug, py::none()), html, number, params);
      },
      py::arg("html_table"), py::arg("table_number"), py::arg("chunking_params"), py::kw_only(),
      py::arg("debug") = false);
  // (header_rows, data_rows, column_names)
  m.def(
      "read_table_rows",
      [](py::object html) {
        // The struct is unpacked into a plain tuple, which Python can read without a binding for
        // TableRows. The order of the three lists is part of what tests rely on.
        tc::TableRows rows = tc::read_table_rows(context(false, py::none()), html);
        return py::make_tuple(rows.header_rows, rows.data_rows, rows.column_names);
      },
      py::arg("html_table"));
  m.def(
      "ask_table_header_llm",
      [](py::object header_rows, py::object data_rows, py::object params, py::object number) {
        // Debug is fixed to off here, as there is no argument for it.
        return tc::ask_table_header_llm(context(false, py::none()), header_rows, data_rows,
                                        params, number);
      },
      py::arg("header_rows"), py::arg("data_rows"), py::arg("chunking_params"),
      py::arg("table_number"));
  m.def(
      "records_from_table",
      [](py::object table, py::object first_row_is_header, py::object layout, py::object cost,
         py::object number, bool debug) {
        // The header answer comes in as arguments, so the reshaping can be tested without a model
        // request.
        return tc::records_from_table(context(debug, py::none()), table, first_row_is_header,
                                      layout, cost, number);
      },
      py::arg("table"), py::arg("first_row_is_header"), py::arg("table_layout"), py::arg("cost"),
      py::arg("table_number"), py::kw_only(), py::arg("debug") = false);
  // Needs no run context, since the function works on the column alone; the same holds for
  // dedupe_column_names.
  m.def("is_blank_column", [](py::object column) { return tc::is_blank_column(column); },
        py::arg("x"));
  m.def("dedupe_column_names",
        [](py::object columns) { return tc::dedupe_column_names(columns); },
        py::arg("columns"));
  // (answer text, call cost, overflow flag)
  m.def(
      "request_table_tree",
      [](py::object records, py::object number, py::object params, py::object limit) {
        // A low token_limit can push even a short record list into the sampled branch, so a test
        // need not build a huge table. For example, two records over the limit are both sent as
        // the sample if kSampleSize is at least two, and the returned flag is True.
        return tc::request_table_tree(context(false, limit), records, number, params);
      },
      py::arg("records"), py::arg("table_number"), py::arg("chunking_params"), py::kw_only(),
      py::arg("token_limit") = py::none());
}

}  // namespace vusk::quarvel::testing
