/*
 * Gathers text in one UTF-8 buffer and decodes it into a single Python str at the end.
 * LineTemplate cuts a template around its fields once; each write then alternates those pieces
 * with values appended through TreeText. Callers start lines with new_line themselves, since
 * writing a template adds no separator.
 */
#include "quarvel/table_check/tree_text.h"

#include <stdexcept>

namespace vusk::quarvel::table_check {

void TreeText::new_line(std::string_view separator) {
  if (started_) data_.append(separator);
  started_ = true;
}

void TreeText::text(py::handle value) {
  if (PyUnicode_CheckExact(value.ptr())) {
    append_str(value.ptr());
    return;
  }
  py::object s = steal(PyObject_Str(value.ptr()));
  append_str(s.ptr());
}

void TreeText::append_str(PyObject* s) {
  if (PyUnicode_READY(s) < 0) throw py::error_already_set();
  if (PyUnicode_IS_ASCII(s)) {
    data_.append(static_cast<const char*>(PyUnicode_DATA(s)),
                 static_cast<size_t>(PyUnicode_GET_LENGTH(s)));
    return;
  }
  // A bytes copy rather than PyUnicode_AsUTF8AndSize, which would keep a UTF-8 copy
  // inside every cell of the caller's records.
  PyObject* bytes = PyUnicode_AsUTF8String(s);
  if (bytes == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    bytes = PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass");
    // Stays set from here on: one such value means the whole buffer needs the same handler in
    // finish().
    surrogates_ = true;
  }
  py::object owned = steal(bytes);
  data_.append(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
}

py::str TreeText::finish() const {
  return steal(PyUnicode_DecodeUTF8(data_.data(), static_cast<Py_ssize_t>(data_.size()),
                                    surrogates_ ? "surrogatepass" : nullptr));
}

// The pieces are views into `templ`, so its characters must outlive this object.
LineTemplate::LineTemplate(std::string_view templ,
                           std::initializer_list<std::string_view> fields) {
  size_t from = 0;
  for (std::string_view field : fields) {
    // The search resumes after the previous field: "{a}: {b}" with {a} and {b} gives the pieces
    // "", ": " and "".
    size_t at = templ.find(field, from);
    if (at == std::string_view::npos) throw std::logic_error("a line template lacks a field");
    pieces_.push_back(templ.substr(from, at - from));
    from = at + field.size();
  }
  pieces_.push_back(templ.substr(from));
}

void LineTemplate::write(TreeText& out, std::initializer_list<py::handle> values) const {
  // There must be exactly one value per field, as nothing here stops the iterator at the last
  // piece.
  auto piece = pieces_.begin();
  for (py::handle value : values) {
    out.literal(*piece++);
    out.text(value);
  }
  out.literal(*piece);
}

}  // namespace vusk::quarvel::table_check
