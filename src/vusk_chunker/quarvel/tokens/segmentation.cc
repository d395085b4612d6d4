// Cutting a line into the segments that compress_text keeps or drops, and moving a
// cut across the full stops next to it.
#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::tokens {

namespace {

py::object call1(py::handle callable, py::handle arg) {
  return steal(PyObject_CallOneArg(callable.ptr(), arg.ptr()));
}

Py_ssize_t match_bound(py::handle match, const char* which) {
  py::object at = steal(PyObject_CallMethod(match.ptr(), which, nullptr));
  Py_ssize_t value = PyLong_AsSsize_t(at.ptr());
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

void extend(py::list& out, py::handle items) {
  const Py_ssize_t end = PyList_GET_SIZE(out.ptr());
  if (PyList_SetSlice(out.ptr(), end, end, items.ptr()) < 0) throw py::error_already_set();
}

void append_pieces(py::list& out, py::handle text, Py_ssize_t from, Py_ssize_t to,
                   py::handle findall) {
  if (from >= to) return;
  extend(out, call1(findall, steal(PyUnicode_Substring(text.ptr(), from, to))));
}

void append_pieces(py::list& out, py::handle stretch, py::handle findall) {
  extend(out, call1(findall, stretch));
}

// Appends the tokens of the words of text[from:to] (words as str.split() makes
// them): a word in which the primary pattern finds a match whole, any other word
// cut into its pieces. Neither the primary nor a piece pattern matches whitespace,
// and no anchor or lookaround of theirs looks past it, so one scan of the stretch
// finds exactly what a scan of each word would: accepted words are located by their
// matches, and the pieces of the words between two of them come from one findall
// over that run of words.
void append_words(py::list& out, py::handle text, Py_ssize_t from, Py_ssize_t to,
                  SegmentPatterns& patterns) {
  const int kind = PyUnicode_KIND(text.ptr());
  const void* data = PyUnicode_DATA(text.ptr());
  auto is_space = [&](Py_ssize_t i) { return Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, i)); };
  py::object stretch = steal(PyUnicode_Substring(text.ptr(), from, to));
  py::object matches = call1(patterns.primary_finditer(), stretch);
  py::handle findall = patterns.piece_findall();
  Py_ssize_t done = from;  // everything before it is in `out`
  for (py::handle match : matches) {
    Py_ssize_t word_start = from + match_bound(match, "start");
    if (word_start < done) continue;  // another match in a word already taken
    Py_ssize_t word_end = from + match_bound(match, "end");
    while (word_start > done && !is_space(word_start - 1)) --word_start;
    while (word_end < to && !is_space(word_end)) ++word_end;
    append_pieces(out, text, done, word_start, findall);
    out.append(steal(PyUnicode_Substring(text.ptr(), word_start, word_end)));
    done = word_end;
  }
  if (done == from) {
    append_pieces(out, stretch, findall);  // no word accepted: the stretch as it is
  } else {
    append_pieces(out, text, done, to, findall);
  }
}

bool is_full_stop(PyObject* token, py::handle full_stop) {
  if (PyUnicode_CheckExact(token)) {
    return PyUnicode_GET_LENGTH(token) == 1 && PyUnicode_READ_CHAR(token, 0) == '.';
  }
  return py_equal(token, full_stop);
}

}  // namespace

py::object compile_primary_pattern(const Namespace& ns) {
  return ns.get(names::kRe).attr("compile")(cached_text<text::kPrimaryPattern>());
}

py::object compile_secondary_pattern(const Namespace& ns) {
  return ns.get(names::kRe).attr("compile")(cached_text<text::kSecondaryPattern>());
}

py::handle SegmentPatterns::secondary_finditer() {
  if (!secondary_finditer_) secondary_finditer_ = compile_secondary_pattern(ns_).attr("finditer");
  return secondary_finditer_;
}

py::handle SegmentPatterns::primary_finditer() {
  if (!primary_finditer_) primary_finditer_ = compile_primary_pattern(ns_).attr("finditer");
  return primary_finditer_;
}

// re.compile(p, re.UNICODE).findall(s) is re.findall(p, s, re.UNICODE).
py::handle SegmentPatterns::piece_findall() {
  if (!piece_findall_) {
    py::object re = ns_.get(names::kRe);
    piece_findall_ = re.attr("compile")(cached_text<text::kWordPiecePattern>(), re.attr("UNICODE"))
                         .attr("findall");
  }
  return piece_findall_;
}

py::list split_text_segments(const Namespace& ns, py::handle text) {
  SegmentPatterns patterns(ns);
  return split_text_segments(text, patterns);
}

py::list split_text_segments(py::handle text, SegmentPatterns& patterns) {
  // The scan comes first, so a value that is not a str fails with re's own error.
  py::object matches = call1(patterns.secondary_finditer(), text);
  // Slicing and scanning below read the str's data directly.
  if (!PyUnicode_Check(text.ptr())) {
    PyErr_Format(PyExc_TypeError, "expected a str, got '%.200s'", Py_TYPE(text.ptr())->tp_name);
    throw py::error_already_set();
  }
  py::list out;
  Py_ssize_t position = 0;
  for (py::handle match : matches) {
    const Py_ssize_t start = match_bound(match, "start");
    const Py_ssize_t end = match_bound(match, "end");
    if (start > position) append_words(out, text, position, start, patterns);
    out.append(steal(PyObject_CallMethod(match.ptr(), "group", nullptr)));  // whole, even empty
    position = end;
  }
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
  if (position < length) append_words(out, text, position, length, patterns);
  return out;
}

Py_ssize_t sentence_cut(py::handle tokens, Py_ssize_t limit, bool forward) {
  // Reads go through PySequence_GetItem, so a position out of range raises the same
  // IndexError as tokens[limit], and a negative one counts from the end.
  const Py_ssize_t n = PyList_GET_SIZE(tokens.ptr());
  const py::handle full_stop = cached_text<text::kFullStop>();
  if (forward) {
    while (limit < n - 1) {
      py::object token = steal(PySequence_GetItem(tokens.ptr(), limit));
      if (!is_full_stop(token.ptr(), full_stop)) break;
      ++limit;
    }
  } else {
    while (limit > 0) {
      py::object token = steal(PySequence_GetItem(tokens.ptr(), limit - 1));
      if (!is_full_stop(token.ptr(), full_stop)) break;
      --limit;
    }
  }
  return limit;
}

py::object find_sentence_cut(py::handle tokens, py::handle limit, py::handle direction) {
  const bool forward = py_equal(direction, cached_text<text::kForwardDirection>());

  // The common case (a list and an int, as compress_text passes them) in C++.
  if (PyList_CheckExact(tokens.ptr()) && PyLong_CheckExact(limit.ptr())) {
    int overflow = 0;
    long long pos = PyLong_AsLongLongAndOverflow(limit.ptr(), &overflow);
    if (pos == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0 && pos >= PY_SSIZE_T_MIN && pos <= PY_SSIZE_T_MAX) {
      return py::int_(sentence_cut(tokens, static_cast<Py_ssize_t>(pos), forward));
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
    while (at < last && py_equal(py::object(tokens[at]), cached_text<text::kFullStop>())) at = at + one;
  } else {
    while (at > zero && py_equal(py::object(tokens[at - one]), cached_text<text::kFullStop>())) at = at - one;
  }
  return at;
}

}  // namespace vusk::quarvel::tokens
