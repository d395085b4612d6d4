// The outline against the archive's tables: a table whose marker the outline lost would
// have its tree paid for and then dropped by the merge without a word.
#include "common/text_format.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/names.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

py::list lost_table_numbers(const RunContext& ctx, py::handle indented_content,
                            py::handle tables) {
  py::list lost;
  const Py_ssize_t count = PyObject_Length(tables.ptr());
  if (count < 0) throw py::error_already_set();
  if (count == 0) return lost;
  // Numbers as int() reads them, as the merge looks the tables up.
  py::set found;
  py::object numbers =
      ctx.ns.get(names::kRe).attr("findall")(ctx.table_marker_pattern, indented_content);
  for (py::handle number : numbers) found.add(run::to_int(number));
  for (py::handle number : tables) {
    py::object key = run::to_int(number);
    int has = PySet_Contains(found.ptr(), key.ptr());
    if (has < 0) throw py::error_already_set();
    if (!has) lost.append(key);
  }
  if (PyList_Sort(lost.ptr()) < 0) throw py::error_already_set();
  return lost;
}

void check_table_markers(const RunContext& ctx, py::handle indented_content,
                         py::handle tables) {
  py::list lost = lost_table_numbers(ctx, indented_content, tables);
  if (PyList_GET_SIZE(lost.ptr()) == 0) return;
  py::list shown;
  for (py::handle number : lost) shown.append(run::to_str(number));
  py::object numbers = utf8(text::kTableNumberSeparator).attr("join")(shown);
  raise_exception(fill(text::kLostTableMarkersError, {{"numbers", numbers}}));
}

}  // namespace vusk::quarvel::text_chunking
