// Reading one HTML table into header rows, data rows and column names.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text_format.h"
#include "quarvel/table_chunking/constants.h"
#include "quarvel/table_chunking/stages.h"

namespace vusk::quarvel::table_chunking {

namespace {

// What a node of the parsed tree is to the reader of a table.
enum class Kind {
  text,  // bs4's strings are str subclasses: texts, comments, doctypes
  other,
  row,
  header_cell,
  data_cell,
  head,
  body,
  foot,
  table,
  line_break,
  block,
};

bool is_cell(Kind k) { return k == Kind::header_cell || k == Kind::data_cell; }
// An element that sets its text apart from the text around it in a cell.
bool parts_text(Kind k) { return k != Kind::other && k != Kind::line_break && k != Kind::text; }

Kind kind_of_name(std::string_view name) {
  static const std::unordered_map<std::string_view, Kind> kinds = [] {
    std::unordered_map<std::string_view, Kind> m;
    for (const char* tag : kBlockTags) m.emplace(tag, Kind::block);
    m[kRowTag] = Kind::row;
    m[kHeaderCellTag] = Kind::header_cell;
    m[kDataCellTag] = Kind::data_cell;
    m[kHeadSectionTag] = Kind::head;
    m[kBodySectionTag] = Kind::body;
    m[kFootSectionTag] = Kind::foot;
    m[kTableTag] = Kind::table;
    m[kLineBreakTag] = Kind::line_break;
    return m;
  }();
  auto found = kinds.find(name);
  return found == kinds.end() ? Kind::other : found->second;
}

// The attribute names, made once per table so that lookups are cheap.
struct Names {
  py::str name = utf8("name");
  py::str contents = utf8("contents");
  py::str get = utf8("get");
  py::str string_types = utf8("interesting_string_types");
  py::str default_string_types = utf8("MAIN_CONTENT_STRING_TYPES");
  py::str colspan = utf8(kColspanAttr);
  py::str rowspan = utf8(kRowspanAttr);
};

Kind kind_of(py::handle node, const Names& n) {
  if (PyUnicode_Check(node.ptr())) return Kind::text;
  py::object name = steal(PyObject_GetAttr(node.ptr(), n.name.ptr()));
  if (!PyUnicode_Check(name.ptr())) return Kind::other;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (text == nullptr) throw py::error_already_set();
  return kind_of_name(std::string_view(text, static_cast<size_t>(size)));
}

// A tag's children as a list: bs4 keeps them in one.
py::list children_of(py::handle tag, const Names& n) {
  py::object contents = steal(PyObject_GetAttr(tag.ptr(), n.contents.ptr()));
  if (PyList_Check(contents.ptr())) return py::reinterpret_steal<py::list>(contents.release());
  return steal<py::list>(PySequence_List(contents.ptr()));
}

// A row of the table: its cells in order (kept alive by the parsed tree) and its row
// group, as a number; group 0 holds the rows that stand in no table and no section.
struct FoundRow {
  std::vector<PyObject*> cells;
  size_t group;
  Kind group_kind;
};

// What the children of a node stand in, for the reader of a table.
enum class Place {
  free,     // no table yet: rows found here are read, cells are not
  table,    // directly in a table
  section,  // directly in a thead, tbody or tfoot
  row,      // directly in a tr
};

// The table's own rows in reading order, found in one walk down from the root (so the
// markup around the table costs one visit per element, however deep it is); footer rows
// come after all others. Cells are never entered, so rows of a table nested in a cell
// are not visited. As a browser reads the table:
// - an element that is no row, cell, section or table (a stray div, span, form ..., and
//   a caption or colgroup, in which lxml leaves the rows and cells that follow an
//   unclosed one) standing between the parts is not there for the table: what it holds
//   is read where it stands, its loose text (a caption's title) left out;
// - cells standing in a table or a section (as sloppy markup writes them and lxml
//   leaves them) form one implied row: consecutive cells up to the next tr, section or
//   nested table, or the end of their section, read where the first cell stands;
// - each run of rows standing in the table itself, up to the next section, is a row
//   group of its own (HTML's implied tbody), so spans end with it;
// - a table standing between the parts, outside any cell, is another table: its rows
//   are read where it stands, in row groups of their own.
// Elsewhere the rows follow lxml's tree, as it repairs broken markup.
std::vector<FoundRow> table_rows(py::handle soup, const Names& n) {
  constexpr size_t none = static_cast<size_t>(-1);
  struct Level {
    py::list children;
    Py_ssize_t next;
    Place place;
    size_t table;     // the level of the table the node is in, or none
    size_t owner;     // in a table or section: the level whose implied row its cells join
    size_t row;       // in a row: the row its cells go to
    size_t group;     // the group of rows found here (in a table: its implied group)
    Kind group_kind;
    size_t open_row;  // of an owner: its implied row, while it is open
  };
  std::vector<Level> stack;  // not recursion: markup may be of any depth
  stack.push_back({children_of(soup, n), 0, Place::free, none, none, none, 0, Kind::other,
                   none});
  std::vector<FoundRow> rows;
  size_t groups = 1;
  auto new_row = [&rows](size_t group, Kind group_kind) {
    rows.push_back({{}, group, group_kind});
    return rows.size() - 1;
  };
  auto close_implied_row = [&stack](const Level& level) {
    if (level.owner != none) stack[level.owner].open_row = none;
  };
  // The group of a row standing in the table itself: the table's current run of rows.
  auto table_group = [&stack, &groups](size_t table) {
    Level& t = stack[table];
    if (t.group == none) t.group = groups++;
    return t.group;
  };
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == PyList_GET_SIZE(level.children.ptr())) {
      stack.pop_back();
      continue;
    }
    py::handle child = PyList_GET_ITEM(level.children.ptr(), level.next++);
    Kind kind = kind_of(child, n);
    if (kind == Kind::text) continue;  // loose text is not part of the table
    bool in_table = level.table != none;
    size_t here = stack.size() - 1;
    if (is_cell(kind)) {
      if (level.place == Place::row) {
        rows[level.row].cells.push_back(child.ptr());
      } else if (level.owner != none) {
        Level& owner = stack[level.owner];
        if (owner.open_row == none) {
          bool in_section = owner.place == Place::section;
          owner.open_row = new_row(in_section ? owner.group : table_group(level.owner),
                                   in_section ? owner.group_kind : Kind::body);
        }
        rows[owner.open_row].cells.push_back(child.ptr());
      }
      continue;
    }
    // A row inside a row (lxml keeps one written in a stray element there) is a row of
    // the same group after it; the outer row keeps all its own cells.
    if (kind == Kind::row) {
      close_implied_row(level);
      size_t group = level.group;
      Kind group_kind = level.group_kind;
      if (level.place == Place::table) {
        group = table_group(level.table);
        group_kind = Kind::body;
      }
      size_t row = new_row(group, group_kind);
      // `level` is not used after the push
      stack.push_back({children_of(child, n), 0, Place::row, level.table, none, row, group,
                       group_kind, none});
      continue;
    }
    if (kind == Kind::head || kind == Kind::body || kind == Kind::foot) {
      close_implied_row(level);
      if (in_table) stack[level.table].group = none;  // the table's run of rows ends here
      size_t table = level.table;
      stack.push_back({children_of(child, n), 0, Place::section, table, here + 1, none,
                       groups++, kind, none});
      continue;
    }
    if (kind == Kind::table) {
      // A table between the parts, outside any cell, as lxml keeps it: a browser shows it
      // as a table of its own, so its rows are read where it stands, in groups of their
      // own; the rows around it go on as they were.
      if (in_table) close_implied_row(level);
      stack.push_back({children_of(child, n), 0, Place::table, here + 1, here + 1, none, none,
                       Kind::body, none});
      continue;
    }
    Level inner = level;  // a stray element: its children stand where it stands
    inner.children = children_of(child, n);
    inner.next = 0;
    inner.open_row = none;
    stack.push_back(std::move(inner));
  }
  std::stable_partition(rows.begin(), rows.end(),
                        [](const FoundRow& row) { return row.group_kind != Kind::foot; });
  return rows;
}

// A span attribute as a decimal integer with HTML's whitespace around it allowed: the
// number (0 included), at most `limit`; -1 when it is not one.
long span_value(py::handle cell, const Names& n, const py::str& attribute, long limit) {
  py::object value = cell.attr(n.get)(attribute);
  if (!PyUnicode_Check(value.ptr())) return -1;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (text == nullptr) {
    PyErr_Clear();  // a surrogate cannot be part of a number
    return -1;
  }
  std::string_view s(text, static_cast<size_t>(size));
  const char* blanks = " \t\n\r\f";  // HTML's whitespace
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return -1;
  s = s.substr(first, s.find_last_not_of(blanks) - first + 1);
  long number = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
    if (number > limit) number = limit;  // saturates, so a long run of digits cannot overflow
  }
  return number;
}

// Cell texts as a reader sees them: the texts of inline elements join as they stand, a
// blank goes only at a line break and around block elements, then every run of
// whitespace (line breaks and no-break spaces included, as str.split() sees them)
// becomes one blank and none stays at the ends. The strings taken are the ones get_text
// takes: those of the cell's string types, so comments and scripts are left out.
class CellTexts {
 public:
  explicit CellTexts(const Names& names) : n_(names) {}

  py::object operator()(py::handle cell) {
    take_string_types(cell);
    py::list pieces;
    auto part = [&pieces, this]() {
      if (PyList_Append(pieces.ptr(), blank_.ptr()) < 0) throw py::error_already_set();
    };
    struct Level {
      py::list children;
      Py_ssize_t next;
      bool parts;
    };
    std::vector<Level> stack;  // not recursion: a cell may hold markup of any depth
    stack.push_back({children_of(cell, n_), 0, false});
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == PyList_GET_SIZE(level.children.ptr())) {
        if (level.parts) part();
        stack.pop_back();
        continue;
      }
      py::handle child = PyList_GET_ITEM(level.children.ptr(), level.next++);
      Kind kind = kind_of(child, n_);
      if (kind == Kind::text) {
        if (wanted(child) && PyList_Append(pieces.ptr(), child.ptr()) < 0) {
          throw py::error_already_set();
        }
        continue;
      }
      bool parts = parts_text(kind);
      if (parts || kind == Kind::line_break) part();
      stack.push_back({children_of(child, n_), 0, parts});  // `level` is not used after this
    }
    py::object text = steal(PyUnicode_Join(nothing_.ptr(), pieces.ptr()));
    py::object words = steal(PyUnicode_Split(text.ptr(), nullptr, -1));
    return steal(PyUnicode_Join(joiner_.ptr(), words.ptr()));
  }

 private:
  // bs4 sets the same types on every cell, so they are read again only when they change.
  void take_string_types(py::handle cell) {
    py::object types = steal(PyObject_GetAttr(cell.ptr(), n_.string_types.ptr()));
    if (types.is(string_types_)) return;
    string_types_ = types;
    if (types.is_none()) {
      types = steal(PyObject_GetAttr(cell.ptr(), n_.default_string_types.ptr()));
    }
    wanted_types_.clear();
    if (PyType_Check(types.ptr())) {
      wanted_types_.push_back(types.ptr());
    } else {
      for (py::handle type : types) wanted_types_.push_back(type.ptr());
    }
    wanted_holder_ = types;
  }

  // get_text's test: the string's own type, not a subclass of one.
  bool wanted(py::handle text) const {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(text.ptr()));
    return std::find(wanted_types_.begin(), wanted_types_.end(), type) != wanted_types_.end();
  }

  const Names& n_;
  py::str blank_ = utf8(kCellTextBreak);
  py::str joiner_ = utf8(kCellTextJoiner);
  py::str nothing_ = utf8("");
  py::object string_types_;
  py::object wanted_holder_;  // keeps the types of wanted_types_ alive
  std::vector<PyObject*> wanted_types_;
};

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
  Kind group_kind;
};

bool empty_text(py::handle text) { return PyUnicode_GET_LENGTH(text.ptr()) == 0; }

[[noreturn]] void too_many_cells() {
  py::int_ limit(kMaxTableCells);
  raise_exception(fill(kTooManyCells, {{"limit", limit}}));
}

// The table's own rows with colspan and rowspan placed on a grid: a colspan puts the
// text in its first column and "" in the others, a rowspan repeats its columns in the
// rows it covers, up to the end of its row group; rowspan="0" covers the rest of it.
std::vector<GridRow> grid_rows(py::handle soup, const Names& n) {
  std::vector<FoundRow> rows = table_rows(soup, n);
  std::vector<long> group_rows_left;
  for (const FoundRow& row : rows) {
    if (group_rows_left.size() <= row.group) group_rows_left.resize(row.group + 1);
    ++group_rows_left[row.group];
  }

  CellTexts cell_text(n);
  py::str empty = utf8("");
  // By group, then by column: the rows of a group need not follow each other (a table
  // standing between them), and a span reaches only the rows of its own group.
  std::vector<std::vector<Pending>> pending_by_group(group_rows_left.size());
  std::vector<GridRow> grid;
  grid.reserve(rows.size());
  size_t cells = 0;
  auto count_cell = [&cells]() {
    if (++cells > kMaxTableCells) too_many_cells();
  };

  for (size_t r = 0; r < rows.size(); ++r) {
    GridRow out{{}, rows[r].group_kind};
    std::vector<Pending>& pending = pending_by_group[rows[r].group];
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
    long group_left = group_rows_left[rows[r].group]--;
    for (py::handle child : rows[r].cells) {
      bool header = kind_of(child, n) == Kind::header_cell;
      while (take_pending(col)) ++col;
      py::object text = cell_text(child);
      long colspan = std::max(1L, span_value(child, n, n.colspan, kMaxColspan));
      long rowspan = span_value(child, n, n.rowspan, rows_left);
      // A span ends with its row group, as a browser ends it: a body cell's span must
      // not reach the footer rows that are read after the body.
      if (rowspan == 0 || rowspan > group_left) rowspan = group_left;
      if (rowspan < 1) rowspan = 1;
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

// Equal texts, column by column, a missing cell counting as "".
bool same_texts(const GridRow& a, const GridRow& b) {
  size_t width = std::max(a.slots.size(), b.slots.size());
  for (size_t i = 0; i < width; ++i) {
    bool in_a = i < a.slots.size();
    bool in_b = i < b.slots.size();
    if (in_a && in_b) {
      int r = PyObject_RichCompareBool(a.slots[i].text.ptr(), b.slots[i].text.ptr(), Py_EQ);
      if (r < 0) throw py::error_already_set();
      if (r == 0) return false;
    } else if (!empty_text(in_a ? a.slots[i].text : b.slots[i].text)) {
      return false;
    }
  }
  return true;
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
  Names n;
  py::object soup = ctx.ns.get(names::kBeautifulSoup)(html_table, utf8(kParserName));
  std::vector<GridRow> grid = grid_rows(soup, n);

  // Header rows are the leading rows whose non-empty cells are all th cells (or the rows
  // of a thead); every other row is data, so row headers and key/value rows stay data.
  // Footer rows are never header rows. A later row of th cells, or a later thead row,
  // that repeats the column names (as converters write the header again after a page
  // break) is dropped.
  TableRows result;
  bool data_seen = false;
  const GridRow* names_row = nullptr;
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
    bool header_like = has_th && text_only_in_th;
    bool in_foot = row.group_kind == Kind::foot;
    bool is_header = !in_foot && (row.group_kind == Kind::head || (!data_seen && header_like));
    // A thead written again after the data, as some converters do at a page break.
    bool repeated_head = is_header && data_seen && names_row != nullptr &&
                         same_texts(row, *names_row);
    if (repeated_head) {
      continue;
    } else if (is_header) {
      result.header_rows.append(texts_of(row));
      names_row = &row;
    } else if (header_like && names_row != nullptr && same_texts(row, *names_row)) {
      continue;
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
