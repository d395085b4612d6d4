// The outline against the archive's tables: a table whose marker the outline lost would
// have its tree paid for and then dropped by the merge without a word.
#include "common/text_format.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/names.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

bool TableMarkerMismatch::none() const {
  return PyList_GET_SIZE(lost.ptr()) == 0 && PyList_GET_SIZE(unknown.ptr()) == 0;
}

namespace {

// The table numbers `found` against the tables' own numbers (as int() reads them).
TableMarkerMismatch mismatch_of(const py::set& found, py::handle tables) {
  TableMarkerMismatch result;
  py::set held;
  for (py::handle number : tables) {
    py::object key = run::to_int(number);
    set_add(held, key);
    int has = PySet_Contains(found.ptr(), key.ptr());
    if (has < 0) throw py::error_already_set();
    if (!has) result.lost.append(key);
  }
  for (py::handle number : found) {
    int has = PySet_Contains(held.ptr(), number.ptr());
    if (has < 0) throw py::error_already_set();
    if (!has) result.unknown.append(number);
  }
  if (PyList_Sort(result.lost.ptr()) < 0 || PyList_Sort(result.unknown.ptr()) < 0) {
    throw py::error_already_set();
  }
  return result;
}

}  // namespace

TableMarkerMismatch compare_table_markers(const RunContext& ctx, py::handle indented_content,
                                          py::handle tables) {
  // Numbers as int() reads them, as the merge looks the tables up.
  py::set found;
  py::object numbers =
      ctx.ns.get(names::kRe).attr("findall")(ctx.table_marker_pattern, indented_content);
  for (py::handle number : numbers) set_add(found, run::to_int(number));
  return mismatch_of(found, tables);
}

namespace {

py::object joined_numbers(py::handle numbers) {
  py::list shown;
  for (py::handle number : numbers) shown.append(run::to_str(number));
  return utf8(text::kTableNumberSeparator).attr("join")(shown);
}

}  // namespace

void check_table_markers(const RunContext& ctx, py::handle indented_content,
                         py::handle tables) {
  TableMarkerMismatch mismatch = compare_table_markers(ctx, indented_content, tables);
  if (PyList_GET_SIZE(mismatch.lost.ptr()) != 0) {
    raise_exception(fill(text::kLostTableMarkersError, {{"numbers", joined_numbers(mismatch.lost)}}));
  }
  // A marker of a table the archive does not hold would fail the merge, after every
  // table had been paid for.
  if (PyList_GET_SIZE(mismatch.unknown.ptr()) != 0) {
    raise_exception(
        fill(text::kUnknownTableMarkersError, {{"numbers", joined_numbers(mismatch.unknown)}}));
  }
}

py::object describe_mismatch(const TableMarkerMismatch& mismatch) {
  py::list parts;
  if (PyList_GET_SIZE(mismatch.lost.ptr()) != 0) {
    parts.append(fill(text::kMarkersLackTables, {{"numbers", joined_numbers(mismatch.lost)}}));
  }
  if (PyList_GET_SIZE(mismatch.unknown.ptr()) != 0) {
    parts.append(
        fill(text::kMarkersNameOtherTables, {{"numbers", joined_numbers(mismatch.unknown)}}));
  }
  return utf8(text::kMismatchSeparator).attr("join")(parts);
}

py::object table_cache_problem(const RunContext& ctx, py::handle stored, py::handle tables) {
  const Namespace& ns = ctx.ns;
  if (!PyDict_Check(stored.ptr())) {
    return fill(text::kTableCacheNotObject,
                {{"type", py::type::handle_of(stored).attr("__name__")}});
  }
  py::set found;
  for (auto [key, value] : py::reinterpret_borrow<py::dict>(stored)) {
    // The key as the tree parser reads it.
    py::object number;
    try {
      number = ns.get(names::kInt)(key);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e) || e.matches(PyExc_MemoryError)) throw;
      return fill(text::kTableCacheBadKey, {{"key", ns.get(names::kJson).attr("dumps")(key)}});
    }
    if (!PyUnicode_Check(value.ptr())) {
      return fill(text::kTableCacheNotText,
                  {{"number", run::to_str(number)},
                   {"type", py::type::handle_of(value).attr("__name__")}});
    }
    set_add(found, number);
  }
  TableMarkerMismatch mismatch = mismatch_of(found, tables);
  if (PyList_GET_SIZE(mismatch.lost.ptr()) != 0) {
    return fill(text::kTableCacheMissing, {{"numbers", joined_numbers(mismatch.lost)}});
  }
  if (PyList_GET_SIZE(mismatch.unknown.ptr()) != 0) {
    return fill(text::kTableCacheOtherTables, {{"numbers", joined_numbers(mismatch.unknown)}});
  }
  return py::none();
}

}  // namespace vusk::quarvel::text_chunking
