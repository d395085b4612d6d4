// The table stage: one table tree per table, sent whole or processed as records by its
// size, each request made once more after a time-out.
#include "common/text_format.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"
#include "quarvel/run/names.h"
#include "quarvel/table_chunking/table_chunking.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

namespace {

Py_ssize_t length(py::handle value) {
  Py_ssize_t n = PyObject_Length(value.ptr());
  if (n < 0) throw py::error_already_set();
  return n;
}

// Runs `body`; a C++ exception from inside it arrives as its Python error.
template <class Body>
void as_python_error(Body&& body) {
  try {
    body();
  } catch (py::error_already_set&) {
    throw;
  } catch (...) {
    rethrow_as_python_error();
  }
}

}  // namespace

TableTotals run_table_stage(const RunContext& ctx, py::handle tables,
                            py::handle chunking_params, py::dict tabletrees) {
  const Namespace& ns = ctx.ns;
  TableTotals totals{py::int_(0), py::int_(0)};
  py::int_ table_count(length(tables));
  for (py::handle item : tables.attr("items")()) {
    py::object table_number = item[py::int_(0)];
    py::object html_table = item[py::int_(1)];
    ns.print(fill(text::kTableProgressNotice,
                  {{"table_number", table_number}, {"table_count", table_count}}));
    try {
      as_python_error([&] {
        py::object timeout = run::to_float(chunking_params[utf8(keys::kTimeout)]);
        py::object model_name = chunking_params[utf8(keys::kEncodingModel)];
        py::object estimate = ns.get(names::kEstimateTokens)(html_table, model_name);
        int over = PyObject_RichCompareBool(estimate.ptr(), ctx.table_token_limit.ptr(), Py_GT);
        if (over < 0) throw py::error_already_set();
        const bool as_records = over == 1;

        auto request = [&] {
          py::object pair =
              as_records ? table_chunking::process_html_table(ctx, html_table, table_number,
                                                              chunking_params)
                         : requests::request_table_completion(ctx, html_table, chunking_params);
          auto [tree, cost] = run::unpack<2>(pair);
          // A filtered reply has no text; that is no tree to keep.
          if (!PyUnicode_Check(tree.ptr())) {
            raise_exception(fill(text::kTableAnswerNotTextError, {{"answer", tree}}));
          }
          // Nor is an answer without a node: its table would have no rows to insert,
          // and a cached tree of it would fail every later run.
          if (!holds_tree_line(tree)) raise_exception(text::kTableAnswerNoTreeError);
          tabletrees[table_number] = tree;
          add_cost(as_records ? totals.records : totals.direct, cost);
        };

        long attempt = 1;
        try {
          as_python_error(request);
          return;
        } catch (py::error_already_set& e) {
          if (!e.matches(ns.get(names::kLitellm).attr("Timeout"))) throw;
        }
        attempt += 1;
        ns.print(fill(as_records ? text::kRecordsTimeoutNotice : text::kDirectTimeoutNotice,
                      {{"timeout", timeout}, {"attempt", py::int_(attempt)}}));
        request();
      });
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      ns.print(fill(text::kTableFailureNotice, {{"table_number", table_number},
                                                {"table_count", table_count},
                                                {"error", error_text(e.value())}}));
    }
  }
  if (length(tabletrees) != length(tables)) {
    raise_exception(fill(text::kTableCountError, {{"table_count", table_count}}));
  }
  return totals;
}

}  // namespace vusk::quarvel::text_chunking
