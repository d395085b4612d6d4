// Writing a table tree: lines of a fixed template gathered as UTF-8 and made one str at
// the end. A table may give hundreds of thousands of lines; this avoids one str object
// (and one join item) per piece.
#pragma once

#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/pyutil.h"

namespace vusk::quarvel::table_check {

namespace py = pybind11;

class TreeText {
 public:
  // Starts a new line; the lines are joined with `separator`.
  void new_line(std::string_view separator);
  void literal(std::string_view text) { data_.append(text); }
  // str(value), as the line's text.
  void text(py::handle value);
  // The lines written so far, as one str.
  py::str finish() const;

 private:
  void append_str(PyObject* s);

  std::string data_;
  bool started_ = false;
  // A lone surrogate (from a surrogate escape, say) has no UTF-8 form; it is carried
  // through with "surrogatepass" both ways, so the text comes back as it was.
  bool surrogates_ = false;
};

// A line template whose fields are filled as fill() fills them, split once into the
// texts around its fields, which stand in the template in the order given.
class LineTemplate {
 public:
  LineTemplate(std::string_view templ, std::initializer_list<std::string_view> fields);
  // One value per field, in the fields' order.
  void write(TreeText& out, std::initializer_list<py::handle> values) const;

 private:
  std::vector<std::string_view> pieces_;  // one more than there are fields
};

}  // namespace vusk::quarvel::table_check
