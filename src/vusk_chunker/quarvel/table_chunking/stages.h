// The steps of the table stage, shared by its files and its test hooks.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::table_chunking {

namespace py = pybind11;
using run::RunContext;

// The rows of one table: header rows and data rows as lists of cell texts, all padded
// to one width, and the column names of the data rows.
struct TableRows {
  py::list header_rows;
  py::list data_rows;
  py::list column_names;
};

// Reads the table's own rows (not those of a nested table), footer rows last,
// with its spans placed on a grid; a header repeated further down is dropped. Fails with
// a plain error when there are no rows or no data rows.
TableRows read_table_rows(const RunContext& ctx, py::handle html_table);

// The header request: (answer text as the model gave it, cost as litellm gave it).
// litellm.Timeout passes unchanged; any other ordinary error becomes the generic error.
py::object ask_table_header_llm(const RunContext& ctx, py::handle header_rows,
                                py::handle data_rows, py::handle chunking_params,
                                py::handle table_number);

// The cost as a number for a sum: a non-number (None for a model litellm cannot price)
// counts as 0.0.
py::object usable_cost(py::handle cost);

// True when every cell of the column, as str() and stripped, is empty.
bool is_blank_column(py::handle column);

// The names with repeats renamed name + separator + counter, the counter raised until
// the name is used nowhere else.
py::list dedupe_column_names(py::handle columns);

// The second half of html_table_to_records: the table reshaped by the header answer,
// cleaned, with unique names, as (records, cost). No guard of its own beyond the
// layout step's.
py::object records_from_table(const RunContext& ctx, py::handle table,
                              py::handle first_row_is_header, py::handle table_layout,
                              py::handle cost, py::handle table_number);

// The table-tree request of process_html_table, without its guard: the budget check,
// the prompt, the request; (answer text, call cost, overflow flag).
py::object request_table_tree(const RunContext& ctx, py::handle records, py::handle table_number,
                              py::handle chunking_params);


}  // namespace vusk::quarvel::table_chunking
