// get_tokenizer: by base model for fine-tuned names, then the fallback encoding,
// then the default encoding.
#include <cstdlib>

#include "common/text_format.h"
#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::tokens {

namespace {

// `model_name.startswith(prefix)`; an exact str skips the method lookup.
bool starts_with(py::handle model_name, py::handle prefix) {
  if (PyUnicode_CheckExact(model_name.ptr())) {
    Py_ssize_t r = PyUnicode_Tailmatch(model_name.ptr(), prefix.ptr(), 0, PY_SSIZE_T_MAX, -1);
    if (r < 0) throw py::error_already_set();
    return r == 1;
  }
  return is_true(model_name.attr("startswith")(prefix));
}

py::object get_encoding(const Namespace& ns, py::handle encoding_name) {
  return ns.get(names::kTiktoken).attr("get_encoding")(encoding_name);
}

}  // namespace

bool is_fine_tuned_model(py::handle model_name) {
  return starts_with(model_name, cached_text<text::kOpenAiFineTunePrefix>()) ||
         starts_with(model_name, cached_text<text::kAzureFineTunePrefix>()) ||
         starts_with(model_name, cached_text<text::kFineTunePrefix>());
}

py::object base_model_of_fine_tune(const Namespace& ns, py::handle model_name) {
  py::object match = ns.get(names::kRe).attr("match")(cached_text<text::kBaseModelPattern>(), model_name);
  if (match.is_none()) return py::reinterpret_borrow<py::object>(model_name);
  return match.attr("group")(1);
}

void use_bundled_encodings_if_unset(const Namespace& ns) {
  // tiktoken downloads an encoding file on first use unless a cache folder holds it.
  // A folder the user chose wins; an empty value is their way to turn caching off.
  if (std::getenv(text::kTiktokenCacheVar) != nullptr ||
      std::getenv(text::kDataGymCacheVar) != nullptr) {
    return;
  }
  try {
    py::object path = ns.get(names::kOs).attr("path");
    py::object package_dir = path.attr("dirname")(ns.get(names::kLitellm).attr("__file__"));
    py::object folder =
        path.attr("join")(package_dir, text::kBundledEncodingsDir, text::kBundledEncodingsSubdir);
    if (is_true(path.attr("isdir")(folder))) {
      ns.get(names::kOs).attr("environ")[text::kTiktokenCacheVar] = folder;
    }
  } catch (py::error_already_set& e) {
    // Only a convenience: without the folder tiktoken simply tries its download.
    if (!is_ordinary(e)) throw;
  }
}

py::object get_tokenizer(const Namespace& ns, py::handle model_name) {
  // Not guarded: a name that is not a str fails here, before any lookup.
  const bool fine_tuned = is_fine_tuned_model(model_name);
  use_bundled_encodings_if_unset(ns);

  py::object result = py::none();
  if (fine_tuned) {
    try {
      py::object base = base_model_of_fine_tune(ns, model_name);
      result = ns.get(names::kTiktoken).attr("encoding_for_model")(base);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      try {
        result = get_encoding(ns, cached_text<text::kFallbackEncodingName>());
      } catch (py::error_already_set& e2) {
        if (!is_ordinary(e2)) throw;
        result = py::none();
      }
    }
  }
  // An identity test: a lookup that returned None also moves on to the default.
  if (result.is_none()) {
    try {
      result = get_encoding(ns, cached_text<text::kDefaultEncodingName>());
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      result = py::none();
    }
  }
  if (result.is_none()) {
    raise_exception(fill(text::kNoEncoding, {{"model", model_name}}));
  }
  return result;
}

}  // namespace vusk::quarvel::tokens
