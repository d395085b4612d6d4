// estimate_tokens, encode_text and decode_tokens. Each reaches the tokenizer through
// the module's current get_tokenizer, so a rebinding of that name is obeyed.
#include <algorithm>
#include <optional>

#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::tokens {

namespace {

py::object tokenizer_for(const Namespace& ns, py::handle model_name) {
  return ns.get(names::kGetTokenizer)(model_name);
}

// isinstance(value, str): a real str answers at once; anything else asks the type,
// which also honours a __class__ that claims str, as Python's isinstance does.
bool is_text(py::handle value) {
  if (PyUnicode_Check(value.ptr())) return true;
  int r = PyObject_IsInstance(value.ptr(), reinterpret_cast<PyObject*>(&PyUnicode_Type));
  if (r < 0) throw py::error_already_set();
  return r == 1;
}


// The UTF-8 length of an exact str as the tokenizer sees it, or less, read in place
// without encoding a copy. A surrogate counts 2, the least it becomes: half of a pair
// that the tokenizer joins into one 4-byte character (a lone one becomes U+FFFD).
Py_ssize_t utf8_length_floor(PyObject* text) {
  if (PyUnicode_READY(text) < 0) throw py::error_already_set();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  if (PyUnicode_IS_ASCII(text)) return n;
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  Py_ssize_t bytes = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : Py_UNICODE_IS_SURROGATE(c) ? 2 : c < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// The most bytes that one token of the encoding stands for.
Py_ssize_t longest_token_bytes(py::handle encoding) {
  Py_ssize_t longest = 0;
  for (py::handle value : encoding.attr("token_byte_values")()) {
    Py_ssize_t n = PyObject_Size(value.ptr());
    if (n < 0) throw py::error_already_set();
    longest = std::max(longest, n);
  }
  return longest;
}

// estimate_tokens as the import bound it (its wrapper reports the built-in's
// __self__), not a rebinding, whose counts nothing here can foresee.
bool is_own_estimate_tokens(const Namespace& ns) {
  py::object bound = ns.get(names::kEstimateTokens);
  if (!py::getattr(bound, "__self__", py::none()).is(py::handle(ns.module()))) return false;
  return py::getattr(bound, "__name__", py::none()).equal(py::str(names::kEstimateTokens));
}

}  // namespace

std::optional<py::object> estimate_floor_over(const Namespace& ns, py::handle text,
                                              py::handle model_name, py::handle limit) {
  if (!PyUnicode_CheckExact(text.ptr()) || !is_own_estimate_tokens(ns)) return std::nullopt;
  const Py_ssize_t bytes = utf8_length_floor(text.ptr());
  // No token is shorter than a byte: so few bytes may well count under the limit.
  if (!compare(py::int_(bytes), limit, Py_GT)) return std::nullopt;
  Py_ssize_t longest = 0;
  try {
    longest = longest_token_bytes(tokenizer_for(ns, model_name));
  } catch (py::error_already_set& e) {
    // No tokenizer, or one that does not show its tokens: the text is counted.
    if (!is_ordinary(e)) throw;
    return std::nullopt;
  }
  if (longest <= 0) return std::nullopt;
  // The tokens cover every byte, none more than `longest` of them. Where the tokenizer
  // refuses the text (one holding a special token's text), estimate_tokens gives the
  // fallback estimate instead, so the floor is the lesser of the two.
  py::object by_bytes = py::int_((bytes + longest - 1) / longest);
  py::object fallback =
      fallback_estimate(PyUnicode_GET_LENGTH(text.ptr()), py::float_(text::kDefaultBuffer));
  py::object floor = compare(by_bytes, fallback, Py_GT) ? fallback : by_bytes;
  if (!compare(floor, limit, Py_GT)) return std::nullopt;
  return floor;
}

py::object fallback_estimate(Py_ssize_t chars, py::handle buffer) {
  // The exact order of Python float arithmetic: with buffer 1.0 the factor is a hair
  // below 2.05, so 1000 characters give 819 + 5, not 820 + 5.
  const double quotient = static_cast<double>(chars) / text::kCharsPerToken;
  py::int_ base(static_cast<long long>(quotient));  // truncates toward zero, like int()
  py::int_ one(1);
  py::float_ extra(text::kExtraMargin);
  py::object factor = steal(PyNumber_Add(steal(PyNumber_Add(one.ptr(), buffer.ptr())).ptr(),
                                          extra.ptr()));
  py::object product = steal(PyNumber_Multiply(base.ptr(), factor.ptr()));
  py::object truncated = steal(PyNumber_Long(product.ptr()));
  py::int_ addend(text::kFallbackAddend);
  return steal(PyNumber_Add(truncated.ptr(), addend.ptr()));
}

py::object estimate_tokens(const Namespace& ns, py::handle text, py::handle model_name, py::handle buffer) {
  if (!is_text(text)) {
    ns.print(cached_text<text::kEstimateWarning>());
    return py::int_(0);
  }
  if (py_equal(text, cached_text<text::kNoText>())) return py::int_(0);
  try {
    py::object ids = tokenizer_for(ns, model_name).attr("encode")(text);
    Py_ssize_t count = PyObject_Size(ids.ptr());
    if (count < 0) throw py::error_already_set();
    return py::int_(count);
  } catch (py::error_already_set& e) {
    // Whatever went wrong with the tokenizer, a count is still owed: estimate it.
    if (!is_ordinary(e)) throw;
  }
  Py_ssize_t chars = PyObject_Size(text.ptr());
  if (chars < 0) throw py::error_already_set();
  // An omitted buffer (a null handle) is the default that __defaults__ reports.
  if (!buffer) return fallback_estimate(chars, py::float_(text::kDefaultBuffer));
  return fallback_estimate(chars, buffer);
}

py::object encode_text(const Namespace& ns, py::handle text, py::handle model_name) {
  if (!is_text(text)) {
    ns.print(cached_text<text::kEncodeWarning>());
    return py::list();
  }
  if (py_equal(text, cached_text<text::kNoText>())) return py::list();
  return tokenizer_for(ns, model_name).attr("encode")(text);
}

py::object decode_tokens(const Namespace& ns, py::handle tokens, py::handle model_name) {
  py::object tokenizer = tokenizer_for(ns, model_name);
  // The tokenizer sizes its buffer from len() before it reads an item, and a lazy
  // sequence can claim any length (range(10**18) aborts the interpreter there). Made a
  // list first, such input fails in Python with MemoryError or OverflowError.
  py::object sequence = PyList_Check(tokens.ptr())
                            ? py::reinterpret_borrow<py::object>(tokens)
                            : steal(PySequence_List(tokens.ptr()));
  return tokenizer.attr("decode")(sequence);
}

bool py_equal(py::handle a, py::handle b) {
  return is_true(steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ)));
}

}  // namespace vusk::quarvel::tokens
