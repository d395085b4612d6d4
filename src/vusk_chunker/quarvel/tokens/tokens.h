// Token counting, decoding, estimating and text compression.
#pragma once

#include "common/pyutil.h"
#include "quarvel/tokens/constants.h"

namespace vusk::quarvel::tokens {

namespace py = pybind11;

py::object get_tokenizer(py::handle model_name);
py::object encode_text(py::handle text, py::handle model_name);
py::object decode_tokens(py::handle tokens, py::handle model_name);
py::object estimate_tokens(py::handle text, py::handle model_name, py::handle buffer);
py::object compress_text(py::handle uncompressed_text, py::handle encoding_model_name);

}  // namespace vusk::quarvel::tokens
