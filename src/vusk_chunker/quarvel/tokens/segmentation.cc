// Cutting a line into the segments that compress_text keeps or drops, and moving a
// cut across the full stops next to it.
#include "quarvel/setup/module_state.h"
#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::tokens {

namespace {

py::object steal(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

// Appends the tokens of every word of `stretch`, split like str.split().
void append_words(py::list& out, py::handle stretch, py::handle piece_pattern) {
  py::object words = stretch.attr("split")();
  for (py::handle word : words) {
    // Asked for anew per word; the re module's cache makes that cheap.
    if (!compile_primary_pattern().attr("search")(word).is_none()) {
      out.append(word);
      continue;
    }
    py::object re = global(names::kRe);
    py::object pieces = re.attr("findall")(piece_pattern, word, re.attr("UNICODE"));
    for (py::handle piece : pieces) out.append(piece);
  }
}

bool is_full_stop(PyObject* token, py::handle full_stop) {
  if (PyUnicode_CheckExact(token)) {
    return PyUnicode_GET_LENGTH(token) == 1 && PyUnicode_READ_CHAR(token, 0) == '.';
  }
  return py_equal(token, full_stop);
}

}  // namespace

py::object compile_primary_pattern() {
  return global(names::kRe).attr("compile")(texts().primary_pattern);
}

py::object compile_secondary_pattern() {
  return global(names::kRe).attr("compile")(texts().secondary_pattern);
}

py::list split_text_segments(py::handle text) {
  const Texts& t = texts();
  py::object secondary = compile_secondary_pattern();
  py::list matches(secondary.attr("finditer")(text));

  py::list out;
  Py_ssize_t position = 0;
  for (py::handle match : matches) {
    py::tuple span = match.attr("span")();
    const Py_ssize_t start = span[0].cast<Py_ssize_t>();
    const Py_ssize_t end = span[1].cast<Py_ssize_t>();
    if (start > position) {
      append_words(out, steal(PySequence_GetSlice(text.ptr(), position, start)),
                   t.gap_piece_pattern);
    }
    out.append(match.attr("group")());  // kept whole, even when empty
    position = end;
  }
  const Py_ssize_t length = PyObject_Size(text.ptr());
  if (length < 0) throw py::error_already_set();
  if (position < length) {
    append_words(out, steal(PySequence_GetSlice(text.ptr(), position, length)),
                 t.tail_piece_pattern);
  }
  return out;
}

py::object find_sentence_cut(py::handle tokens, py::handle limit, py::handle direction) {
  const Texts& t = texts();
  const bool forward = py_equal(direction, t.forward);

  // The common case (a list and an int, as compress_text passes them) in C++; the
  // reads go through PySequence_GetItem so a position out of range raises the same
  // IndexError as tokens[limit].
  if (PyList_CheckExact(tokens.ptr()) && PyLong_CheckExact(limit.ptr())) {
    int overflow = 0;
    long long pos = PyLong_AsLongLongAndOverflow(limit.ptr(), &overflow);
    if (pos == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0) {
      const long long n = PyList_GET_SIZE(tokens.ptr());
      if (forward) {
        while (pos < n - 1) {
          py::object token = steal(PySequence_GetItem(tokens.ptr(), static_cast<Py_ssize_t>(pos)));
          if (!is_full_stop(token.ptr(), t.full_stop)) break;
          ++pos;
        }
      } else {
        while (pos > 0) {
          py::object token =
              steal(PySequence_GetItem(tokens.ptr(), static_cast<Py_ssize_t>(pos - 1)));
          if (!is_full_stop(token.ptr(), t.full_stop)) break;
          --pos;
        }
      }
      return py::int_(pos);
    }
  }

  // Anything else, step by step with the interpreter's own operations.
  py::object at = py::reinterpret_borrow<py::object>(limit);
  py::int_ one(1);
  py::int_ zero(0);
  if (forward) {
    Py_ssize_t n = PyObject_Size(tokens.ptr());
    if (n < 0) throw py::error_already_set();
    py::int_ last(n - 1);
    while (at < last && py_equal(py::object(tokens[at]), t.full_stop)) at = at + one;
  } else {
    while (at > zero && py_equal(py::object(tokens[at - one]), t.full_stop)) at = at - one;
  }
  return at;
}

}  // namespace vusk::quarvel::tokens
