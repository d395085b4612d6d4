// Token counting, decoding, estimating and text compression.
#pragma once

#include <optional>

#include "common/pyutil.h"
#include "quarvel/run/namespace.h"
#include "quarvel/tokens/constants.h"

namespace vusk::quarvel::tokens {

namespace py = pybind11;

py::object get_tokenizer(const Namespace& ns, py::handle model_name);
py::object encode_text(const Namespace& ns, py::handle text, py::handle model_name);
py::object decode_tokens(const Namespace& ns, py::handle tokens, py::handle model_name);
py::object estimate_tokens(const Namespace& ns, py::handle text, py::handle model_name, py::handle buffer);
// When estimate_tokens(text, model_name) cannot come to `limit` or less, a floor under
// it above the limit, found without tokenising (an integer); nothing otherwise, and
// always nothing for a rebound estimate_tokens. The ids of a huge text take several
// times its size.
std::optional<py::object> estimate_floor_over(const Namespace& ns, py::handle text,
                                              py::handle model_name, py::handle limit);
py::object compress_text(const Namespace& ns, py::handle uncompressed_text, py::handle encoding_model_name);

}  // namespace vusk::quarvel::tokens
