// Re-indentation of the marker lines of the model's outline.
#include <string>

#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

namespace {

bool contains(py::handle text, py::handle part) {
  int found = PySequence_Contains(text.ptr(), part.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

// Tested on the stripped line: a complete table or image marker anywhere in it, or the
// stand-alone marker as the whole line.
bool is_marker_line(const RunContext& ctx, py::handle stripped) {
  if (contains(stripped, ctx.table_marker) && contains(stripped, ctx.table_marker_end)) {
    return true;
  }
  if (contains(stripped, ctx.image_marker) && contains(stripped, ctx.image_marker_end)) {
    return true;
  }
  int equal = PyObject_RichCompareBool(stripped.ptr(), ctx.standalone_marker.ptr(), Py_EQ);
  if (equal < 0) throw py::error_already_set();
  return equal == 1;
}

Py_ssize_t length(py::handle text) {
  Py_ssize_t n = PyObject_Length(text.ptr());
  if (n < 0) throw py::error_already_set();
  return n;
}

}  // namespace

py::object reindent_content(const RunContext& ctx, py::handle indented_content) {
  py::object lines = indented_content.attr("splitlines")();
  py::list out;
  // The nearest non-blank line above is always the last non-blank input line seen:
  // the search reads input lines, so a moved marker line counts with its own
  // indentation.
  bool have_above = false;
  Py_ssize_t above_indent = 0;
  for (py::handle line : lines) {
    py::object stripped = line.attr("strip")();
    if (length(stripped) == 0) {
      out.append(line);
      continue;
    }
    // Whitespace counts one character each, a tab included, as str.lstrip sees it.
    Py_ssize_t indent = length(line) - length(line.attr("lstrip")());
    if (have_above && indent <= above_indent && is_marker_line(ctx, stripped)) {
      std::string spaces(static_cast<size_t>(above_indent) + text::kIndentStep, ' ');
      out.append(utf8(spaces) + stripped);
    } else {
      out.append(line);
    }
    have_above = true;
    above_indent = indent;
  }
  return utf8(text::kLineSeparator).attr("join")(out);
}

}  // namespace vusk::quarvel::text_chunking
