// estimate_tokens, encode_text and decode_tokens. Each reaches the tokenizer through
// the module's current get_tokenizer, so a rebinding of that name is obeyed.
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


}  // namespace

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
