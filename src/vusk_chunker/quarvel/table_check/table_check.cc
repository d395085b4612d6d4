// The table answer check: the model saw only the first rows of a large table and named
// its key column and the columns to add up; this writes all rows as a table tree:
// one heading per group of rows, the rows' fields below it, and the group's sums.
#include "quarvel/table_check/table_check.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text_format.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"
#include "quarvel/table_check/constants.h"
#include "quarvel/table_check/tree_text.h"

namespace vusk::quarvel::table_check {

namespace {

using run::RunContext;

py::str text(const char* s) { return utf8(s); }

// `item in container`, as the `in` operator tests it.
bool contains(py::handle container, py::handle item) {
  int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

bool equal(py::handle a, py::handle b) {
  int same = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (same < 0) throw py::error_already_set();
  return same == 1;
}

// `if value:`, without a call for the usual cell, a str.
bool truthy(py::handle value) {
  if (PyUnicode_CheckExact(value.ptr())) return PyUnicode_GET_LENGTH(value.ptr()) > 0;
  return is_true(value);
}

// ---- Records --------------------------------------------------------------------------
// Rows are plain dicts as the HTML stage builds them; any other mapping is read through
// its own methods, as the same Python code would read it.

// record.get(column, fallback)
py::object cell_or(py::handle record, py::handle column, py::handle fallback) {
  if (PyDict_CheckExact(record.ptr())) {
    PyObject* found = PyDict_GetItemWithError(record.ptr(), column.ptr());
    if (found != nullptr) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(fallback);
  }
  return record.attr("get")(column, fallback);
}

// `column in record` and then record[column]: false when the record lacks the column.
bool lookup(py::handle record, py::handle column, py::object& cell) {
  if (PyDict_CheckExact(record.ptr())) {
    PyObject* found = PyDict_GetItemWithError(record.ptr(), column.ptr());
    if (found == nullptr) {
      if (PyErr_Occurred()) throw py::error_already_set();
      return false;
    }
    cell = py::reinterpret_borrow<py::object>(found);
    return true;
  }
  if (!contains(record, column)) return false;
  cell = steal(PyObject_GetItem(record.ptr(), column.ptr()));
  return true;
}

// `for column, value in record.items(): visit(column, value)`
template <class Visit>
void for_each_field(py::handle record, Visit&& visit) {
  if (PyDict_CheckExact(record.ptr())) {
    Py_ssize_t pos = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(record.ptr(), &pos, &key, &value)) {
      // Owned while visited: the visit runs str() of both, which may run Python code.
      py::object column = py::reinterpret_borrow<py::object>(key);
      py::object cell = py::reinterpret_borrow<py::object>(value);
      visit(column, cell);
    }
    return;
  }
  for (py::handle pair : record.attr("items")()) {
    py::object column, cell;
    {
      py::tuple two = steal(PySequence_Tuple(pair.ptr()));
      if (PyTuple_GET_SIZE(two.ptr()) != 2) {
        PyErr_Format(PyExc_ValueError, "expected 2 values to unpack, got %zd",
                     PyTuple_GET_SIZE(two.ptr()));
        throw py::error_already_set();
      }
      column = two[0];
      cell = two[1];
    }
    visit(column, cell);
  }
}

// The column names of a record, in its order (iterating a mapping gives its keys).
std::vector<py::object> columns_of(py::handle record) {
  std::vector<py::object> names;
  for (py::handle name : record) names.push_back(py::reinterpret_borrow<py::object>(name));
  return names;
}

// ---- The answer -----------------------------------------------------------------------

struct Directives {
  py::object key_column;
  py::object sum_switch;
  py::object sum_columns;
};

std::pair<std::string_view, std::string_view> around_error(std::string_view templ) {
  size_t at = templ.find(kErrorField);
  return {templ.substr(0, at), templ.substr(at + std::string_view(kErrorField).size())};
}

// Parses the answer and refuses any that is not an object with the three directives.
// Every failure in here, the parser's own included, leaves as the one answer error.
Directives read_directives(const RunContext& ctx, py::handle content, py::handle table_number) {
  Directives d;
  auto [prefix, suffix] = around_error(kAnswerError);
  with_generic_error(prefix, suffix, [&]() -> py::object {
    if (ctx.debug_mode) ctx.ns.print(fill(kCheckStartNotice, {{"table_number", table_number}}));
    py::object answer = requests::parse_model_answer(ctx, content);
    if (!is_true(answer)) raise_exception(kEmptyAnswer);
    if (!PyDict_Check(answer.ptr())) raise_exception(kNotAMapping);
    py::str first = text(kKeyColumnName);
    py::str alternative = text(kKeyColumnAltName);
    bool has_first = contains(answer, first);
    if (!has_first && !contains(answer, alternative)) raise_exception(kNoKeyColumn);
    py::str sum_switch = text(kSumSwitchName);
    py::str sum_columns = text(kSumColumnsName);
    if (!contains(answer, sum_switch) || !contains(answer, sum_columns)) {
      raise_exception(kNoSumEntries);
    }
    d.key_column = answer[has_first ? first : alternative];
    d.sum_switch = answer[sum_switch];
    d.sum_columns = answer[sum_columns];
    if (ctx.debug_mode) {
      ctx.ns.print(fill(kDirectivesNotice, {{"key_column", d.key_column},
                                            {"sum_switch", d.sum_switch},
                                            {"sum_columns", d.sum_columns}}));
    }
    return py::none();
  });
  return d;
}

// The columns to add up: a list's texts, a text alone as that one column, nothing for
// any other value. Entries that are no text can name no column (and a list among
// them could not even be looked up). A column is summed once: a name that repeats
// would write its total again for every repetition, in every group.
py::list summed_columns(py::handle given) {
  py::list columns;
  if (PyUnicode_Check(given.ptr())) {
    columns.append(given);
  } else if (PyList_Check(given.ptr())) {
    py::set seen;
    for (py::handle name : given) {
      if (!PyUnicode_Check(name.ptr()) || contains(seen, name)) continue;
      set_add(seen, name);
      columns.append(name);
    }
  }
  return columns;
}

// ---- Sums -----------------------------------------------------------------------------

// The decimal places a number text that float() accepted is written with: digits after
// the point, less the exponent ("1.25" 2, "1.5e-3" 4, "12e3" 0).
long decimal_places(py::handle number_text) {
  PyObject* s = number_text.ptr();
  if (!PyUnicode_Check(s)) return 0;
  if (PyUnicode_READY(s) < 0) throw py::error_already_set();
  int kind = PyUnicode_KIND(s);
  const void* data = PyUnicode_DATA(s);
  Py_ssize_t i = 0;
  Py_ssize_t end = PyUnicode_GET_LENGTH(s);
  auto at = [&](Py_ssize_t k) { return PyUnicode_READ(kind, data, k); };
  while (i < end && Py_UNICODE_ISSPACE(at(i))) ++i;
  while (end > i && Py_UNICODE_ISSPACE(at(end - 1))) --end;
  long places = 0;
  bool fraction = false;
  for (; i < end; ++i) {
    Py_UCS4 ch = at(i);
    if (ch == 'e' || ch == 'E') break;
    if (ch == '.') {
      fraction = true;
    } else if (ch != '_' && fraction) {
      ++places;
    }
  }
  if (i < end) {  // the exponent
    ++i;
    bool negative = false;
    if (i < end && (at(i) == '+' || at(i) == '-')) negative = at(i++) == '-';
    long exponent = 0;
    for (; i < end; ++i) {
      int digit = Py_UNICODE_TODECIMAL(at(i));
      if (digit < 0) continue;  // an underscore
      if (exponent < 100000) exponent = exponent * 10 + digit;
    }
    places += negative ? exponent : -exponent;
  }
  if (places < 0) return 0;
  return places <= kMaxRoundPlaces ? places : kMaxRoundPlaces + 1;
}

// str(x) of a float, as float.__repr__ writes it.
py::str float_text(double x) {
  char* written = PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (written == nullptr) throw py::error_already_set();
  PyObject* text = PyUnicode_FromString(written);
  PyMem_Free(written);
  return steal(text);
}

// A total at the largest number of places among its inputs: 0.1 + 0.2 is 0.3, not
// 0.30000000000000004. Rounds as round(total, places) does (correctly rounded decimal
// digits read back); a total already that short is the same float, and stays.
py::str total_text(double total, long places) {
  py::str shortest = float_text(total);
  if (!std::isfinite(total) || places > kMaxRoundPlaces || decimal_places(shortest) <= places) {
    return shortest;
  }
  char* fixed = PyOS_double_to_string(total, 'f', static_cast<int>(places), 0, nullptr);
  if (fixed == nullptr) throw py::error_already_set();
  double rounded = PyOS_string_to_double(fixed, nullptr, nullptr);
  PyMem_Free(fixed);
  if (rounded == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return float_text(rounded);
}

// ---- The check --------------------------------------------------------------------------

// Rows filed under labels, in the order of each label's first row. Kept as row numbers
// in C++ arrays rather than one list per group: a large table has a group for nearly
// every row, and that many new lists would set off the cyclic GC over all the rows.
class Groups {
 public:
  // `label_of(i)` is the label of row i; labels are told apart as dict keys.
  template <class LabelOf>
  void build(Py_ssize_t count, LabelOf&& label_of) {
    py::dict index;
    std::vector<Py_ssize_t> group_of(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      py::object label = label_of(i);
      PyObject* found = PyDict_GetItemWithError(index.ptr(), label.ptr());
      Py_ssize_t g;
      if (found != nullptr) {
        g = PyLong_AsSsize_t(found);
      } else {
        if (PyErr_Occurred()) throw py::error_already_set();
        g = static_cast<Py_ssize_t>(labels_.size());
        py::object number = steal(PyLong_FromSsize_t(g));
        if (PyDict_SetItem(index.ptr(), label.ptr(), number.ptr()) < 0) {
          throw py::error_already_set();
        }
        labels_.push_back(std::move(label));
      }
      group_of[static_cast<size_t>(i)] = g;
    }
    // Rows in group order, each group's rows in table order.
    start_.assign(labels_.size() + 1, 0);
    for (Py_ssize_t g : group_of) ++start_[static_cast<size_t>(g) + 1];
    for (size_t g = 0; g < labels_.size(); ++g) start_[g + 1] += start_[g];
    std::vector<Py_ssize_t> next(start_.begin(), start_.end() - 1);
    rows_.resize(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      rows_[static_cast<size_t>(next[static_cast<size_t>(group_of[static_cast<size_t>(i)])]++)] = i;
    }
  }

  size_t size() const { return labels_.size(); }
  const py::object& label(size_t g) const { return labels_[g]; }
  Py_ssize_t row_count(size_t g) const { return start_[g + 1] - start_[g]; }
  // The k-th row number of group g.
  Py_ssize_t row(size_t g, Py_ssize_t k) const {
    return rows_[static_cast<size_t>(start_[g] + k)];
  }

 private:
  std::vector<py::object> labels_;
  std::vector<Py_ssize_t> start_;
  std::vector<Py_ssize_t> rows_;
};

class TableTree {
 public:
  TableTree(const RunContext& ctx, py::handle records, py::handle table_number,
            Directives d)
      : ctx_(ctx),
        table_number_(py::reinterpret_borrow<py::object>(table_number)),
        key_column_(std::move(d.key_column)),
        sums_on_(is_true(d.sum_switch)),
        sum_columns_(summed_columns(d.sum_columns)),
        missing_key_(text(kMissingKeyValue)),
        empty_(text("")),
        fence_(text(kFenceLine)),
        tree_marker_(text(kTreeMarkerLine)),
        comma_(text(kDecimalComma)),
        point_(text(kDecimalPoint)),
        heading_line_(kHeadingLine, {"{label}"}),
        field_line_(kFieldLine, {"{column}", "{value}"}),
        sum_line_(kSumLine, {"{column}", "{total}"}),
        flat_line_(kFlatLine, {"{column}", "{value}"}),
        // A copy of the caller's list: nothing the cells' str() may do shortens it.
        records_(steal(PySequence_List(records.ptr()))),
        count_(PyList_GET_SIZE(records_.ptr())) {}

  py::object build() {
    if (debug()) print(fill(kKeyColumnNotice, {{"key_column", key_column_}}));
    // No rows, no lines: there is no first row to test the key column against.
    if (count_ == 0) return out_.finish();
    // A key column that is no text can be no column name.
    if (!PyUnicode_Check(key_column_.ptr()) || !contains(record(0), key_column_)) {
      write_flat();
      return out_.finish();
    }
    if (debug()) print(fill(kKeyValuesNotice, {{"table_number", table_number_}}));
    // One pass: key value -> its rows. Without a second column it is the grouping.
    by_key_.build(count_, [&](Py_ssize_t i) { return key_of(record(i)); });
    find_candidates();
    bool conflict = find_key_conflict();
    py::object subkey = py::none();
    if (conflict) {
      if (debug()) print(text(kSubkeyNeededNotice));
      subkey = choose_subkey();
      if (debug()) print(fill(kSubkeyNotice, {{"subkey_column", subkey}}));
    }
    if (truthy(subkey)) {
      group_by_subkey(subkey);
      write_groups(by_subkey_);
    } else {
      if (debug()) print(fill(kGroupByKeyNotice, {{"table_number", table_number_}}));
      if (debug()) print(fill(kGroupedNotice, {{"table_number", table_number_}}));
      write_groups(by_key_);
    }
    return out_.finish();
  }

 private:
  bool debug() const { return ctx_.debug_mode; }
  void print(py::handle line) const { ctx_.ns.print(line); }
  py::handle record(Py_ssize_t i) const { return PyList_GET_ITEM(records_.ptr(), i); }

  // The record's key value, or the one placeholder of a record without the key column.
  py::object key_of(py::handle rec) const { return cell_or(rec, key_column_, missing_key_); }

  bool has_comma(py::handle s) const {
    Py_ssize_t at = PyUnicode_Find(s.ptr(), comma_.ptr(), 0, PY_SSIZE_T_MAX, 1);
    if (at == -2) throw py::error_already_set();
    return at >= 0;
  }

  bool is_summed(py::handle column) const {
    return PyList_GET_SIZE(sum_columns_.ptr()) > 0 && contains(sum_columns_, column);
  }

  // A field that gets no field line: the key column's, or a summed column's when sums
  // are on. Rows share their column name objects, so the answer is kept per name (for
  // str names only, whose equality is fixed).
  bool left_out(py::handle column) {
    for (const auto& [name, skip] : left_out_) {
      if (name.ptr() == column.ptr()) return skip;
    }
    bool skip = equal(column, key_column_) || (is_summed(column) && sums_on_);
    if (PyUnicode_CheckExact(column.ptr()) && left_out_.size() < kKnownColumns) {
      left_out_.emplace_back(py::reinterpret_borrow<py::object>(column), skip);
    }
    return skip;
  }

  // The first record's columns that may tell rows of one key apart: not the key column,
  // and, when sums are on, not a summed column, whose amounts are meant to differ.
  void find_candidates() {
    for (py::object& column : columns_of(record(0))) {
      if (equal(column, key_column_)) continue;
      if (sums_on_ && is_summed(column)) continue;
      candidates_.push_back(std::move(column));
    }
  }

  // How many distinct values, as a set of them would count them.
  static Py_ssize_t distinct_count(const std::vector<py::object>& values, Py_ssize_t enough) {
    bool all_str = values.size() <= 16;
    for (const py::object& v : values) all_str = all_str && PyUnicode_CheckExact(v.ptr());
    if (all_str) {  // a few texts: compared pairwise, without a set object
      Py_ssize_t distinct = 0;
      for (size_t i = 0; i < values.size() && distinct < enough; ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = equal(values[j], values[i]);
        if (!seen) ++distinct;
      }
      return distinct;
    }
    py::set seen;
    for (const py::object& v : values) {
      if (PySet_Add(seen.ptr(), v.ptr()) < 0) throw py::error_already_set();
    }
    return PySet_GET_SIZE(seen.ptr());
  }

  // The non-empty cells of a column among the rows of group g (that have the column,
  // or, with a fallback, all of them).
  void non_empty_cells(const Groups& groups, size_t g, py::handle column, bool with_fallback,
                       std::vector<py::object>& values) const {
    values.clear();
    py::object cell;
    for (Py_ssize_t k = 0, n = groups.row_count(g); k < n; ++k) {
      py::handle rec = record(groups.row(g, k));
      if (with_fallback) {
        cell = cell_or(rec, column, empty_);
      } else if (!lookup(rec, column, cell)) {
        continue;
      }
      if (truthy(cell)) values.push_back(cell);
    }
  }

  // Do rows that share a key value hold different non-empty values in another column?
  bool find_key_conflict() {
    bool any_shared = false;
    bool conflict = false;
    std::vector<py::object> values;
    for (size_t g = 0; g < by_key_.size() && !conflict; ++g) {
      if (by_key_.row_count(g) < 2) continue;
      any_shared = true;
      for (const py::object& column : candidates_) {
        non_empty_cells(by_key_, g, column, false, values);
        if (values.size() >= 2 && distinct_count(values, 2) >= 2) {
          conflict = true;
          break;
        }
      }
    }
    if (debug()) {
      if (!any_shared) {
        print(fill(kNoSharedKeysNotice, {{"table_number", table_number_}}));
      } else {
        print(fill(kConflictNotice, {{"table_number", table_number_},
                                     {"key_conflict", py::bool_(conflict)}}));
      }
    }
    return conflict;
  }

  // The candidate whose non-empty values form the most distinct (key value, value)
  // pairs; the first of equal counts. Counted per key value, which is the same number.
  py::object choose_subkey() {
    py::object best = py::none();
    Py_ssize_t best_count = -1;
    std::vector<py::object> values;
    for (const py::object& column : candidates_) {
      Py_ssize_t count = 0;
      for (size_t g = 0; g < by_key_.size(); ++g) {
        if (by_key_.row_count(g) == 1) {
          count += truthy(cell_or(record(by_key_.row(g, 0)), column, empty_)) ? 1 : 0;
          continue;
        }
        non_empty_cells(by_key_, g, column, true, values);
        count += distinct_count(values, PY_SSIZE_T_MAX);
      }
      if (count > best_count) {
        best = column;
        best_count = count;
      }
    }
    return best;
  }

  // Label: "key / value" for a row with a value in the second column, else its key.
  void group_by_subkey(py::handle subkey) {
    if (debug()) print(fill(kGroupBySubkeyNotice, {{"table_number", table_number_}}));
    py::str separator = text(kSubkeySeparator);
    by_subkey_.build(count_, [&](Py_ssize_t i) {
      py::handle rec = record(i);
      py::object key = key_of(rec);
      py::object sub = cell_or(rec, subkey, empty_);
      if (!truthy(sub)) return key;
      return py::object(run::to_str(key) + separator + run::to_str(sub));
    });
    if (debug()) print(fill(kGroupedNotice, {{"table_number", table_number_}}));
  }

  // ---- Lines ----

  void write_flat() {
    if (debug()) print(text(kFlatNotice));
    for (Py_ssize_t i = 0; i < count_; ++i) {
      for_each_field(record(i), [&](py::handle column, py::handle cell) {
        out_.new_line(kLineSeparator);
        flat_line_.write(out_, {column, cell});
      });
    }
  }

  void write_groups(const Groups& groups) {
    bool summaries = sums_on_ && PyList_GET_SIZE(sum_columns_.ptr()) > 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      write_heading(groups.label(g));
      for (Py_ssize_t k = 0, n = groups.row_count(g); k < n; ++k) {
        for_each_field(record(groups.row(g, k)), [&](py::handle column, py::handle cell) {
          if (left_out(column)) return;
          out_.new_line(kLineSeparator);
          field_line_.write(out_, {column, cell});
        });
      }
      if (summaries) {
        for (py::handle column : sum_columns_) write_summary(groups, g, column);
      }
    }
  }

  // A label that the tree parser would skip as a line (blank, a fence, its marker) gets
  // a heading of its own, so that its lines do not run on under the previous one.
  void write_heading(py::handle label) {
    py::object shown = run::to_str(label);
    PyObject* s = shown.ptr();
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    bool hidden = n == 0;
    if (!hidden) {
      int kind = PyUnicode_KIND(s);
      const void* data = PyUnicode_DATA(s);
      bool padded = Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, 0)) ||
                    Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, n - 1));
      py::object stripped = padded ? py::object(shown.attr("strip")()) : shown;
      hidden = !truthy(stripped) || equal(stripped, fence_) || equal(stripped, tree_marker_);
    }
    out_.new_line(kLineSeparator);
    if (hidden) {
      out_.text(fill(kHiddenLabelHeading, {{"key_column", key_column_}, {"label", shown}}));
    } else {
      heading_line_.write(out_, {shown});
    }
  }

  // A summed column's total line for one group; when a value is no number, the
  // column's cells are written as field lines instead, so that none is lost.
  void write_summary(const Groups& groups, size_t g, py::handle column) {
    Py_ssize_t n = groups.row_count(g);
    double total = 0.0;
    long places = 0;
    bool any = false;
    for (Py_ssize_t k = 0; k < n; ++k) {
      py::object cell = cell_or(record(groups.row(g, k)), column, empty_);
      // A non-empty str is never ""; other values are asked both, as written.
      if (!truthy(cell)) continue;
      if (!PyUnicode_CheckExact(cell.ptr()) && equal(cell, empty_)) continue;
      py::object number_text = cell;
      if (!PyUnicode_CheckExact(cell.ptr())) {
        number_text = cell.attr("replace")(comma_, point_);
      } else if (has_comma(cell)) {
        number_text = steal(PyUnicode_Replace(cell.ptr(), comma_.ptr(), point_.ptr(), -1));
      }
      PyObject* converted = PyNumber_Float(number_text.ptr());
      if (converted == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
        PyErr_Clear();
        write_cells(groups, g, column);
        return;
      }
      py::object number = steal(converted);
      total += PyFloat_AS_DOUBLE(number.ptr());
      long p = decimal_places(number_text);
      if (p > places) places = p;
      any = true;
    }
    if (!any) return;
    out_.new_line(kLineSeparator);
    sum_line_.write(out_, {column, total_text(total, places)});
  }

  void write_cells(const Groups& groups, size_t g, py::handle column) {
    py::object cell;
    for (Py_ssize_t k = 0, n = groups.row_count(g); k < n; ++k) {
      if (!lookup(record(groups.row(g, k)), column, cell)) continue;
      out_.new_line(kLineSeparator);
      field_line_.write(out_, {column, cell});
    }
  }

  const RunContext& ctx_;
  py::object table_number_;
  py::object key_column_;
  bool sums_on_;
  py::list sum_columns_;
  py::object missing_key_;
  py::object empty_;
  py::object fence_;
  py::object tree_marker_;
  py::object comma_;
  py::object point_;
  LineTemplate heading_line_;
  LineTemplate field_line_;
  LineTemplate sum_line_;
  LineTemplate flat_line_;
  py::object records_;
  Py_ssize_t count_;
  Groups by_key_;
  Groups by_subkey_;
  std::vector<py::object> candidates_;
  static constexpr size_t kKnownColumns = 64;
  std::vector<std::pair<py::object, bool>> left_out_;
  TreeText out_;
};

}  // namespace

py::object check_table_content(const run::RunContext& ctx, py::handle content_from_records,
                               py::handle records, py::handle table_number) {
  Directives d = read_directives(ctx, content_from_records, table_number);
  return TableTree(ctx, records, table_number, std::move(d)).build();
}

}  // namespace vusk::quarvel::table_check
