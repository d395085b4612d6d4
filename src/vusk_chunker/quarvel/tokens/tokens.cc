/*
 * Defines overloads without a Namespace parameter, each of which raises NotImplementedError with
 * its own name through one shared helper.
 */
#include "quarvel/tokens/tokens.h"

namespace vusk::quarvel::tokens {

namespace {
[[noreturn]] void not_built(const char* name) {
  // The error is set before the throw because error_already_set picks up the pending Python error
  // when constructed.
  PyErr_Format(PyExc_NotImplementedError, "%s() is not built yet", name);
  throw py::error_already_set();
}
}  // namespace

py::object get_tokenizer(py::handle) { not_built("get_tokenizer"); }
py::object encode_text(py::handle, py::handle) { not_built("encode_text"); }
py::object decode_tokens(py::handle, py::handle) { not_built("decode_tokens"); }
py::object estimate_tokens(py::handle, py::handle, py::handle) { not_built("estimate_tokens"); }
py::object compress_text(py::handle, py::handle) { not_built("compress_text"); }

}  // namespace vusk::quarvel::tokens
