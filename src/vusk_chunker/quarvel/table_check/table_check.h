// Table answer check: the model's directives for a large table into its table tree.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::table_check {

namespace py = pybind11;

// The table tree text built from all records as the model's answer directs.
py::object check_table_content(const run::RunContext& ctx, py::handle content_from_records,
                               py::handle records, py::handle table_number);

}  // namespace vusk::quarvel::table_check
