// Private stages of the tokenizer lookup and of compress_text.
#pragma once

#include "common/text_format.h"
#include "quarvel/tokens/tokens.h"

namespace vusk::quarvel::tokens {

// Tokenizer lookup.
bool is_fine_tuned_model(py::handle model_name);
py::object base_model_of_fine_tune(const Namespace& ns, py::handle model_name);
// Points tiktoken at the encoding files shipped with litellm when the user has
// chosen no cache folder of their own.
void use_bundled_encodings_if_unset(const Namespace& ns);

// The fallback estimate: trunc(trunc(chars / 2.5) * ((1 + buffer) + 0.05)) + 5.
py::object fallback_estimate(Py_ssize_t chars, py::handle buffer);

// Segmentation and cut search.
py::object compile_primary_pattern(const Namespace& ns);
py::object compile_secondary_pattern(const Namespace& ns);

// The compiled patterns of one compress_text call (or of one segmentation), each
// requested on first need. Asking the re module once per line or word cost more
// than the matching itself.
class SegmentPatterns {
 public:
  explicit SegmentPatterns(const Namespace& ns) : ns_(ns) {}
  py::handle secondary_finditer();
  py::handle primary_finditer();
  py::handle piece_findall();

 private:
  Namespace ns_;
  py::object secondary_finditer_, primary_finditer_, piece_findall_;
};

py::list split_text_segments(const Namespace& ns, py::handle text);
py::list split_text_segments(py::handle text, SegmentPatterns& patterns);
py::object find_sentence_cut(py::handle tokens, py::handle limit, py::handle direction);
// The same move on a list of segments, as compress_text makes it.
Py_ssize_t sentence_cut(py::handle segments, Py_ssize_t limit, bool forward);

// Python's `a == b`, the result taken by its truth value.
bool py_equal(py::handle a, py::handle b);

}  // namespace vusk::quarvel::tokens
