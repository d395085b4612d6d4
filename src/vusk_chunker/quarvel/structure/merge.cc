// The merge frame and its first stage: the rows of every table in place of its marker.
#include "common/text_format.h"
#include "quarvel/run/names.h"
#include "quarvel/structure/constants.h"
#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

namespace {

py::dict text_record(const Keys& keys, py::handle text, py::handle indent) {
  py::dict record;
  set_item(record, keys.node_text, text);
  set_item(record, keys.node_indent, indent);
  return record;
}

// The message of an error about table `number`, as the number reads when it fails.
auto table_error(const py::object& number) {
  return [&number](py::handle inner) {
    return fill(text::kTableStageError, {{"number", number}, {"error", inner}});
  };
}

// One table marker of a node: the node's indentation into `indent`, the indentation
// of the table's rows into `row_indent`, and the table number into `number` (shown as
// captured until it is converted).
void read_marker(Merge& m, py::handle node, py::handle captured, py::object& indent,
                 py::object& row_indent, py::object& number) {
  number = py::reinterpret_borrow<py::object>(captured);
  guard(
      [&] {
        indent = get_item(node, m.keys.node_indent);
        row_indent = m.conv.to_int(indent) + py::int_(1);
        number = m.conv.to_int(captured);
      },
      table_error(number));
}

// The rows of table `number`, each at `row_indent` and naming its table.
py::list table_rows(Merge& m, py::handle tables_chunks, py::handle row_indent,
                    const py::object& number) {
  const Keys& k = m.keys;
  return guard(
      [&] {
        py::object rows = get_optional(tables_chunks, number);
        if (rows.is_none() || !is_true(rows)) {
          py::object type_name = py::type::handle_of(number).attr("__name__");
          raise_exception(fill(text::kMissingTable, {{"number", number}, {"type_name", type_name}}));
        }
        py::str label = fill(text::kTableLabel, {{"number", number}});
        py::list out;
        for (py::handle row : rows) {
          py::object line = m.conv.stripped_str(get_item(row, k.table_node_text));
          if (!is_true(line)) continue;
          py::dict record = text_record(k, line, row_indent);
          set_item(record, k.table_label, label);
          out.append(std::move(record));
        }
        return out;
      },
      table_error(number));
}

// Whether `key` was in `seen` already; it is from now on.
bool seen_before(py::set& seen, py::handle key) {
  const int found = PySet_Contains(seen.ptr(), key.ptr());
  if (found < 0) throw py::error_already_set();
  if (found == 0) set_add(seen, key);
  return found == 1;
}

void extend(py::list& out, py::handle items) {
  const Py_ssize_t end = PyList_GET_SIZE(out.ptr());
  if (PyList_SetSlice(out.ptr(), end, end, items.ptr()) < 0) throw py::error_already_set();
}

}  // namespace

py::list insert_tables(Merge& m, py::handle text_chunks, py::handle tables_chunks,
                       py::handle table_count, bool debug) {
  const run::RunContext& ctx = m.ctx;
  const Keys& k = m.keys;
  py::list merged;
  py::set inserted, repeated;  // table numbers
  guard(
      [&] {
        for (py::handle node : text_chunks) {
          py::object text = m.conv.stripped_str(get_item(node, k.node_text));
          if (!is_true(text)) {
            if (debug) ctx.ns.print(utf8(text::kBlankNodeNotice));
            continue;
          }
          if (!(contains(text, ctx.table_marker) && contains(text, ctx.table_marker_end))) {
            merged.append(node);
            continue;
          }
          if (debug) ctx.ns.print(utf8(text::kTableMarkerNotice));
          py::list matches = steal(PySequence_List(m.table_finditer()(text).ptr()));
          if (PyList_GET_SIZE(matches.ptr()) == 0) {
            raise_exception(fill(text::kTableNumberError,
                                 {{"text", text}, {"error", utf8(text::kNoTableNumber)}}));
          }
          // Every marker of the line in turn: its table's rows stand in its place, and
          // the words around the markers stay, as records of the line's indentation. A
          // document holds each table once: a later marker of a table leaves no rows.
          py::object indent;
          Py_ssize_t done = 0;
          for (py::handle match : matches) {
            py::object row_indent, number;
            read_marker(m, node, match.attr("group")(1), indent, row_indent, number);
            py::object before =
                strip(steal(PyUnicode_Substring(text.ptr(), done, match_bound(match, "start"))));
            if (is_true(before)) merged.append(text_record(k, before, indent));
            done = match_bound(match, "end");
            if (seen_before(inserted, number)) {
              if (!seen_before(repeated, number)) {
                ctx.ns.print(fill(text::kRepeatedTable, {{"number", number}}));
              }
              continue;
            }
            ctx.ns.print(fill(text::kTableLine,
                              {{"number", match.attr("group")(1)}, {"count", table_count}}));
            py::list rows = table_rows(m, tables_chunks, row_indent, number);
            if (PyList_GET_SIZE(rows.ptr()) == 0) {
              raise_exception(fill(text::kEmptyTable, {{"number", number}}));
            }
            extend(merged, rows);
          }
          py::object after =
              strip(steal(PyUnicode_Substring(text.ptr(), done, PyUnicode_GET_LENGTH(text.ptr()))));
          if (is_true(after)) merged.append(text_record(k, after, indent));
        }
      },
      [](py::handle inner) { return fill(text::kInsertionStageError, {{"error", inner}}); });
  return merged;
}

py::object merge_text_and_table_chunks(const run::RunContext& ctx, py::handle text_chunks,
                                     py::handle tables_chunks, py::handle special_debug) {
  // Counted outside every guard: an input that cannot be counted fails as it is.
  py::object length = ctx.ns.get(names::kLen);
  py::object node_count = length(text_chunks);
  py::object table_count = length(tables_chunks);
  ctx.ns.print(fill(text::kMergeStart, {{"tables", table_count}, {"nodes", node_count}}));
  // Only the boolean True itself switches the notices on.
  const bool debug = special_debug.ptr() == Py_True;
  Merge m(ctx);
  py::list merged = insert_tables(m, text_chunks, tables_chunks, table_count, debug);
  py::list kept = split_image_markers(m, merged, debug);
  py::list paged = label_pages(m, kept, debug);
  return number_chunks(m, paged);
}

}  // namespace vusk::quarvel::structure
