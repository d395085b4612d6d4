// Reading one HTML table into header rows, data rows and column names.
#include <string>
#include <vector>

#include "common/text_format.h"
#include "quarvel/table_chunking/constants.h"
#include "quarvel/table_chunking/stages.h"

namespace vusk::quarvel::table_chunking {

namespace {

// The tag names, made once per table so that comparisons are cheap.
struct TagNames {
  py::str row = utf8(kRowTag);
  py::str th = utf8(kHeaderCellTag);
  py::str td = utf8(kDataCellTag);
  py::str thead = utf8(kHeadSectionTag);
  py::str tbody = utf8("tbody");
  py::str tfoot = utf8("tfoot");
  py::str table = utf8("table");
  py::str name = utf8("name");
  py::str parent = utf8("parent");
  py::str contents = utf8("contents");
};

bool same(py::handle a, py::handle b) {
  int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

struct RowPlace {
  bool nested = false;   // inside a cell: a row of a nested table
  bool in_head = false;  // its section is a thead
};

// Walks up from a row: a cell above it means it belongs to a table nested in that cell.
RowPlace place_of(py::handle row, const TagNames& t) {
  RowPlace place;
  bool section_seen = false;
  py::object node = row.attr(t.parent);
  while (!node.is_none()) {
    py::object name = node.attr(t.name);
    if (same(name, t.td) || same(name, t.th)) {
      place.nested = true;
      return place;
    }
    if (!section_seen) {
      if (same(name, t.thead)) {
        place.in_head = true;
        section_seen = true;
      } else if (same(name, t.tbody) || same(name, t.tfoot) || same(name, t.table)) {
        section_seen = true;
      }
    }
    node = node.attr(t.parent);
  }
  return place;
}

// A span attribute: a positive decimal integer, else 1; at most `limit`.
long span_of(py::handle cell, const char* attribute, long limit) {
  py::object value = cell.attr("get")(utf8(attribute));
  if (!PyUnicode_Check(value.ptr())) return 1;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (text == nullptr) {
    PyErr_Clear();  // a surrogate cannot be part of a number
    return 1;
  }
  std::string_view s(text, static_cast<size_t>(size));
  const char* blanks = " \t\n\r\f";  // HTML's whitespace
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return 1;
  s = s.substr(first, s.find_last_not_of(blanks) - first + 1);
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 1;
    n = n * 10 + (c - '0');
    if (n > limit) n = limit;  // saturates, so a long run of digits cannot overflow
  }
  if (n < 1) return 1;
  return n < limit ? n : limit;
}

// The cell's text: its pieces with a space between elements, every run of whitespace
// (line breaks included) one space, none at the ends.
py::object cell_text(py::handle cell, const py::str& separator, const py::str& joiner) {
  py::object text = cell.attr("get_text")(separator);
  return joiner.attr("join")(text.attr("split")());
}

struct Slot {
  py::object text;
  bool header;
};

struct Pending {
  long remaining = 0;
  py::object text;
  bool header = false;
};

struct GridRow {
  std::vector<Slot> slots;
  bool in_head;
};

bool empty_text(py::handle text) { return PyUnicode_GET_LENGTH(text.ptr()) == 0; }

[[noreturn]] void too_many_cells() {
  py::int_ limit(kMaxTableCells);
  raise_exception(fill(kTooManyCells, {{"limit", limit}}));
}

// The table's own rows with colspan and rowspan placed on a grid: a colspan puts the
// text in its first column and "" in the others, a rowspan repeats its columns in the
// rows it covers.
std::vector<GridRow> grid_rows(py::handle soup, const TagNames& t) {
  py::list found = soup.attr("find_all")(t.row);
  std::vector<py::object> rows;
  std::vector<bool> in_head;
  for (py::handle row : found) {
    RowPlace place = place_of(row, t);
    if (place.nested) continue;
    rows.push_back(py::reinterpret_borrow<py::object>(row));
    in_head.push_back(place.in_head);
  }

  py::str separator = utf8(kCellTextSeparator);
  py::str joiner = utf8(kCellTextJoiner);
  py::str empty = utf8("");
  std::vector<Pending> pending;  // by column
  std::vector<GridRow> grid;
  grid.reserve(rows.size());
  size_t cells = 0;
  auto count_cell = [&cells]() {
    if (++cells > kMaxTableCells) too_many_cells();
  };

  for (size_t r = 0; r < rows.size(); ++r) {
    GridRow out{{}, in_head[r]};
    size_t col = 0;
    // Columns still covered by a rowspan from above take its text for this row.
    auto take_pending = [&](size_t c) {
      if (c >= pending.size() || pending[c].remaining == 0) return false;
      count_cell();
      out.slots.push_back({pending[c].text, pending[c].header});
      --pending[c].remaining;
      return true;
    };
    long rows_left = static_cast<long>(rows.size() - r);
    py::list contents = rows[r].attr(t.contents);
    for (py::handle child : contents) {
      py::object name = child.attr(t.name);
      bool header = same(name, t.th);
      if (!header && !same(name, t.td)) continue;
      while (take_pending(col)) ++col;
      py::object text = cell_text(child, separator, joiner);
      long colspan = span_of(child, kColspanAttr, kMaxColspan);
      long rowspan = span_of(child, kRowspanAttr, rows_left);
      for (long k = 0; k < colspan; ++k, ++col) {
        count_cell();
        py::object slot_text = k == 0 ? text : py::object(empty);
        out.slots.push_back({slot_text, header});
        // A cell placed over a span from above takes this row's place of it.
        if (col < pending.size() && pending[col].remaining > 0) --pending[col].remaining;
        if (rowspan > 1) {
          if (pending.size() <= col) pending.resize(col + 1);
          pending[col] = {rowspan - 1, slot_text, header};
        }
      }
    }
    // Spans from above right of the row's own cells, with "" in the gaps before them.
    size_t last = pending.size();
    while (last > col && pending[last - 1].remaining == 0) --last;
    for (; col < last; ++col) {
      if (!take_pending(col)) {
        count_cell();
        out.slots.push_back({empty, false});
      }
    }
    grid.push_back(std::move(out));
  }
  return grid;
}

py::list texts_of(const GridRow& row) {
  py::list texts(row.slots.size());
  for (size_t i = 0; i < row.slots.size(); ++i) {
    PyList_SET_ITEM(texts.ptr(), static_cast<Py_ssize_t>(i), row.slots[i].text.inc_ref().ptr());
  }
  return texts;
}

void pad(py::list& rows, size_t width, const py::str& empty) {
  for (py::handle row : rows) {
    py::list cells = py::reinterpret_borrow<py::list>(row);
    for (size_t n = cells.size(); n < width; ++n) cells.append(empty);
  }
}

}  // namespace

TableRows read_table_rows(const RunContext& ctx, py::handle html_table) {
  TagNames t;
  py::object soup = ctx.ns.get(names::kBeautifulSoup)(html_table, utf8(kParserName));
  std::vector<GridRow> grid = grid_rows(soup, t);

  // Header rows are the leading rows whose non-empty cells are all th cells (or the rows
  // of a thead); every other row is data, so row headers and key/value rows stay data.
  TableRows result;
  bool data_seen = false;
  size_t width = 0;
  for (const GridRow& row : grid) {
    bool has_th = false;
    bool has_text = false;
    bool text_only_in_th = true;
    for (const Slot& slot : row.slots) {
      has_th = has_th || slot.header;
      if (!empty_text(slot.text)) {
        has_text = true;
        if (!slot.header) text_only_in_th = false;
      }
    }
    bool is_header = row.in_head || (!data_seen && has_th && text_only_in_th);
    if (is_header) {
      result.header_rows.append(texts_of(row));
    } else if (has_text) {
      result.data_rows.append(texts_of(row));
      data_seen = true;
    } else {
      continue;  // a data row without text, or a row without cells
    }
    if (row.slots.size() > width) width = row.slots.size();
  }

  size_t row_count = result.header_rows.size() + result.data_rows.size();
  if (row_count == 0) raise_exception(kNoRows);
  if (result.data_rows.size() == 0) raise_exception(kNoDataRows);
  if (width > kMaxTableCells / row_count) too_many_cells();

  py::str empty = utf8("");
  pad(result.header_rows, width, empty);
  pad(result.data_rows, width, empty);

  size_t headers = result.header_rows.size();
  if (headers > 0) {
    py::list last = result.header_rows[headers - 1];
    for (py::handle name : last) result.column_names.append(name);
  } else {
    for (size_t i = 0; i < width; ++i) {
      py::int_ position(i);
      result.column_names.append(fill(kGeneratedColumnName, {{"position", position}}));
    }
  }
  return result;
}

}  // namespace vusk::quarvel::table_chunking
