// html_table_to_records: one HTML table into its records, with the header request.
#include <string>

#include "common/text_format.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"
#include "quarvel/table_chunking/constants.h"
#include "quarvel/table_chunking/stages.h"
#include "quarvel/table_chunking/table_chunking.h"

namespace vusk::quarvel::table_chunking {

using run::to_float;
using run::to_str;

namespace {

// Exact equality with a layout text: a value that is not a str equals none of them.
bool is_layout(py::handle value, const char* layout) {
  return PyUnicode_Check(value.ptr()) && compare(value, utf8(layout), Py_EQ);
}

py::object values_list(py::handle frame) { return frame.attr("values").attr("tolist")(); }

// The first row's cells become the column names; the rows after it form the table.
py::object promote_first_row(const RunContext& ctx, py::handle table) {
  // Needs at least one row, since iloc[0] fails on an empty table; both callers make sure of two,
  // so a data row is left too. Building a new DataFrame from the bare values also restarts the row
  // index at 0.
  py::object rest = table.attr("iloc")[py::slice(1, PY_SSIZE_T_MAX, 1)];
  py::object names = table.attr("iloc")[py::int_(0)].attr("values");
  return ctx.ns.get(names::kPandas).attr("DataFrame")(rest.attr("values"),
                                                       py::arg("columns") = names);
}

// Row i of the result is rows 2i and 2i+1 side by side; the second row's columns get
// their own names, and an odd last row ends in empty cells.
py::object join_row_pairs(const RunContext& ctx, py::handle table) {
  // With columns X, Y and rows a, b, c, the result has the rows a+b and c+["", ""] under X, Y, "X
  // (2nd row)" and "Y (2nd row)".
  py::list columns = table.attr("columns").attr("tolist")();
  py::list first = values_list(table.attr("iloc")[py::slice(0, PY_SSIZE_T_MAX, 2)]);
  py::list second = values_list(table.attr("iloc")[py::slice(1, PY_SSIZE_T_MAX, 2)]);
  // The even positions outnumber the odd ones by one at most, so a single blank row makes both
  // lists equally long.
  if (first.size() > second.size()) {
    py::list blank;
    for (size_t i = 0; i < columns.size(); ++i) blank.append(utf8(""));
    second.append(blank);
  }
  py::list rows;
  for (size_t i = 0; i < first.size(); ++i) {
    // Both are Python lists, so + puts their cells end to end; it does not add them up.
    rows.append(py::object(first[i]) + py::object(second[i]));
  }
  py::list names;
  for (py::handle c : columns) names.append(c);
  for (py::handle c : columns) names.append(fill(kSecondRowColumnName, {{"column", c}}));
  return ctx.ns.get(names::kPandas).attr("DataFrame")(rows, py::arg("columns") = names);
}

}  // namespace

// Cells are compared as stripped text, so a column of spaces is blank while one holding 0 is not.
// A column without rows counts as blank too, because all() over nothing is true.
bool is_blank_column(py::handle column) {
  py::handle str_type(reinterpret_cast<PyObject*>(&PyUnicode_Type));
  py::object stripped = column.attr("astype")(str_type).attr("str").attr("strip")();
  return is_true(stripped.attr("eq")(utf8("")).attr("all")());
}

// The first use of a name stays as it is and later ones get a counter kept per name. For A, A, A_1
// the second A tries A_1, finds it taken and moves on to A_2.
py::list dedupe_column_names(py::handle columns) {
  py::list names;
  for (py::handle name : columns) names.append(name);
  // Every incoming name is taken from the start, so a generated name never replaces
  // one that comes later (A, A, A_1 gives A, A_2, A_1).
  py::set taken;
  for (py::handle name : names) set_add(taken, name);
  py::dict counts;
  py::list result;
  py::str separator = utf8(kRepeatSeparator);
  for (py::handle name : names) {
    if (!counts.contains(name)) {
      counts[name] = py::int_(0);
      result.append(name);
      continue;
    }
    py::object candidate;
    do {
      py::object count = py::object(counts[name]) + py::int_(1);
      counts[name] = count;
      candidate = to_str(name) + separator + to_str(count);
    } while (taken.contains(candidate));
    // Generated names are reserved as well, so no later candidate can repeat one.
    set_add(taken, candidate);
    result.append(candidate);
  }
  return result;
}

// Turns the table into a list of dicts, one per row, by layout, promotion and clean-up in that
// order, and returns it paired with `cost`, which passes through unchanged.
py::object records_from_table(const RunContext& ctx, py::handle table_in,
                              py::handle first_row_is_header, py::handle table_layout,
                              py::handle cost, py::handle table_number) {
  py::object table = py::reinterpret_borrow<py::object>(table_in);
  bool promoted = false;
  // Layout step.
  with_generic_error(kLayoutFailure, {}, [&]() -> py::object {
    // Pairing rows or taking names from a row needs two rows. A shorter table skips the whole
    // step, so its layout value is not checked either.
    if (py::len(table) < 2) return py::none();
    if (ctx.debug_mode) {
      ctx.ns.print(fill(kDebugLayout, {{"table_number", table_number}, {"layout", table_layout}}));
    }
    if (is_layout(table_layout, kLayoutRowPairs)) {
      table = join_row_pairs(ctx, table);
    } else if (is_layout(table_layout, kLayoutHeaderRow)) {
      table = promote_first_row(ctx, table);
      promoted = true;
    } else if (!is_layout(table_layout, kLayoutPlain)) {
      raise_exception(fill(kUnknownLayout, {{"layout", table_layout}}));
    }
    return py::none();
  });

  // Promotion, only for the boolean True itself, and once: after the header-row layout
  // it would take a second row as names and lose a data row.
  if (first_row_is_header.ptr() == Py_True && py::len(table) > 1 && !promoted) {
    if (ctx.debug_mode) ctx.ns.print(fill(kDebugPromote, {{"table_number", table_number}}));
    table = promote_first_row(ctx, table);
  }
  if (ctx.debug_mode) {
    ctx.ns.print(fill(kDebugPromoted, {{"table_number", table_number},
                                       {"columns", table.attr("columns").attr("tolist")()}}));
  }

  // Clean-up: no missing cells, names as stripped text, no blank columns. Columns are
  // picked by position, as names may repeat here.
  table = table.attr("fillna")(utf8(""));
  py::list names;
  // Stripping can make names equal, such as "Name" and "Name ", so uniqueness is tested only after
  // it. It is also tested after blank columns are dropped, so that those cause no suffixes.
  for (py::handle name : table.attr("columns")) names.append(to_str(name).attr("strip")());
  table.attr("columns") = names;
  py::list keep;
  size_t width = names.size();
  for (size_t i = 0; i < width; ++i) {
    py::object column = table.attr("iloc")[py::make_tuple(py::slice(0, PY_SSIZE_T_MAX, 1),
                                                          py::int_(i))];
    if (!is_blank_column(column)) keep.append(py::int_(i));
  }
  table = table.attr("iloc")[py::make_tuple(py::slice(0, PY_SSIZE_T_MAX, 1), keep)];

  // The names become the keys of each record's dict, where a repeated name would overwrite the
  // earlier column's value.
  if (!is_true(table.attr("columns").attr("is_unique"))) {
    if (ctx.debug_mode) {
      ctx.ns.print(fill(kDebugDedupe, {{"table_number", table_number},
                                       {"columns", table.attr("columns").attr("tolist")()}}));
    }
    table.attr("columns") = dedupe_column_names(table.attr("columns"));
  }

  py::object records = table.attr("to_dict")(py::arg("orient") = utf8(kRecordsOrient));
  // Reached when the model's header count covered every row: the empty table skips the layout and
  // promotion steps and gives no records.
  if (py::len(records) == 0) raise_exception(kNoRowsLeft);
  ctx.ns.print(fill(kRecordsProgress, {{"table_number", table_number}}));
  return py::make_tuple(records, cost);
}

// Reads the rows, asks the model about the header, drops the leading rows it names and hands the
// rest to records_from_table, whose pair of records and cost is returned. A Python error from any
// of these steps leaves with the table number in front of its text.
py::object html_table_to_records(const RunContext& ctx, py::handle html_table,
                                 py::handle table_number, py::handle chunking_params) {
  try {
    return python_errors([&]() -> py::object {
      if (ctx.debug_mode) ctx.ns.print(fill(kDebugStart, {{"table_number", table_number}}));
      TableRows rows = read_table_rows(ctx, html_table);
      if (ctx.debug_mode) {
        py::int_ headers(rows.header_rows.size());
        py::int_ data(rows.data_rows.size());
        ctx.ns.print(fill(kDebugRowsRead, {{"table_number", table_number},
                                           {"header_count", headers},
                                           {"data_count", data}}));
      }
      // read_table_rows has padded every data row to the number of column names, as DataFrame
      // requires.
      py::object table = ctx.ns.get(names::kPandas)
                             .attr("DataFrame")(rows.data_rows,
                                                py::arg("columns") = rows.column_names);
      if (ctx.debug_mode) {
        py::int_ row_count(py::len(table));
        py::int_ column_count(rows.column_names.size());
        ctx.ns.print(fill(kDebugTableBuilt, {{"table_number", table_number},
                                             {"row_count", row_count},
                                             {"column_count", column_count}}));
      }

      // One repetition after a time-out; a time-out adds no cost.
      py::object cost = py::int_(0);
      py::object result;
      // The flag moves the second request out of the catch block. A second time-out is therefore
      // not caught here but goes to the outer handler, ending the attempt for this table.
      bool timed_out = false;
      try {
        result = ask_table_header_llm(ctx, rows.header_rows, rows.data_rows, chunking_params,
                                      table_number);
      } catch (py::error_already_set& e) {
        if (!e.matches(ctx.ns.get(names::kLitellm).attr("Timeout"))) throw;
        timed_out = true;
      }
      if (timed_out) {
        py::object timeout = to_float(chunking_params[utf8(keys::kTimeout)]);
        py::int_ attempt(2);
        ctx.ns.print(fill(kHeaderRetryNotice, {{"timeout", timeout}, {"attempt", attempt}}));
        result = ask_table_header_llm(ctx, rows.header_rows, rows.data_rows, chunking_params,
                                      table_number);
      }
      // The request's result holds the answer text first and its cost second.
      py::object answer = result[py::int_(0)];
      cost = cost + usable_cost(result[py::int_(1)]);

      py::object parsed = requests::parse_model_answer(ctx, answer);
      // This test comes first, so an empty object {} is reported as no answer, while a non-empty
      // list gets the message about the JSON type.
      if (!is_true(parsed)) raise_exception(kEmptyHeaderAnswer);
      if (!PyDict_Check(parsed.ptr())) raise_exception(kHeaderAnswerNotMapping);
      py::dict header = py::reinterpret_borrow<py::dict>(parsed);
      // Only the presence of the keys is checked here. The values are judged where they are used:
      // an unknown layout raises, and anything but True for first_row_is_header means no
      // promotion.
      for (const char* key : {kHeaderRowCountKey, kFirstRowIsHeaderKey, kTableLayoutKey}) {
        if (!header.contains(utf8(key))) raise_exception(kHeaderAnswerIncomplete);
      }
      py::object count = header[utf8(kHeaderRowCountKey)];
      py::object first_row_is_header = header[utf8(kFirstRowIsHeaderKey)];
      py::object table_layout = header[utf8(kTableLayoutKey)];
      if (ctx.debug_mode) {
        ctx.ns.print(fill(kDebugAnswer, {{"header_row_count", count},
                                         {"first_row_is_header", first_row_is_header},
                                         {"table_layout", table_layout}}));
      }

      // The count as the model gave it: a text fails the comparison.
      py::int_ zero(0);
      py::int_ row_count(py::len(table));
      // With 5 rows, a count of 2 leaves the last three, while 9 is ignored and all five stay. A
      // count of 5 is accepted and empties the table, which records_from_table then reports as an
      // error.
      if (compare(count, zero, Py_GT) && compare(row_count, count, Py_GE)) {
        if (ctx.debug_mode) {
          ctx.ns.print(fill(kDebugDropRows, {{"count", count}, {"table_number", table_number}}));
        }
        py::object rest = steal(PySlice_New(count.ptr(), Py_None, Py_None));
        // The kept rows hold their old index labels, which does no harm: later steps pick rows by
        // position and the records leave the index out.
        table = table.attr("iloc")[rest];
      }
      return records_from_table(ctx, table, first_row_is_header, table_layout, cost,
                                table_number);
    });
  } catch (py::error_already_set& e) {
    std::string prefix = fill(kRecordsFailure, {{"table_number", table_number}});
    raise_wrapped(e, prefix);
  }
}

}  // namespace vusk::quarvel::table_chunking
