// Token counting, decoding, estimating and text compression.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/namespace.h"
#include "quarvel/tokens/constants.h"

namespace vusk::quarvel::tokens {

namespace py = pybind11;

py::object get_tokenizer(const Namespace& ns, py::handle model_name);
py::object encode_text(const Namespace& ns, py::handle text, py::handle model_name);
py::object decode_tokens(const Namespace& ns, py::handle tokens, py::handle model_name);
py::object estimate_tokens(const Namespace& ns, py::handle text, py::handle model_name, py::handle buffer);
py::object compress_text(const Namespace& ns, py::handle uncompressed_text, py::handle encoding_model_name);

}  // namespace vusk::quarvel::tokens
