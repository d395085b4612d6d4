// HTML table chunking: one large table into its table tree by way of records.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::table_chunking {

namespace py = pybind11;

// (table tree text, cost) for one table too large to send whole.
py::object process_html_table(const run::RunContext& ctx, py::handle html_table,
                              py::handle table_number, py::handle chunking_params);

// (records, cost): the table's data rows as mappings of column name to cell text.
py::object html_table_to_records(const run::RunContext& ctx, py::handle html_table,
                                 py::handle table_number, py::handle chunking_params);

}  // namespace vusk::quarvel::table_chunking
