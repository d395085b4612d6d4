// Messages are whole templates with named fields: "Could not read {path}: {error}".
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "common/pyutil.h"

namespace vusk {

struct Field {
  const char* name;
  py::handle value;  // filled in as str(value)
};

// The template with every "{name}" of a given field replaced by str() of its value.
// Braces that name no field stay as they are, so prompts may hold JSON examples.
py::str fill(std::string_view templ, std::initializer_list<Field> fields);

// A fixed text as one interned str, made on first use (under the GIL) and kept for the
// life of the process, like the interpreter's own interned names:
// cached_text<text::kGapMarker>(). A failure leaves nothing cached and raises.
template <const char* const& Text>
py::handle cached_text() {
  static PyObject* const made = [] {
    PyObject* raw = utf8(Text).release().ptr();
    PyUnicode_InternInPlace(&raw);
    return raw;
  }();
  return made;
}

}  // namespace vusk
