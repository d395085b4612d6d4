#include "common/text_format.h"

#include <string>

namespace vusk {

py::str fill(std::string_view templ, std::initializer_list<Field> fields) {
  // Pieces are joined as str objects, so a field value need not be valid UTF-8 text
  // (a file name with surrogate escapes, say).
  py::list pieces;
  size_t literal_start = 0;
  size_t pos = 0;
  while ((pos = templ.find('{', pos)) != std::string_view::npos) {
    size_t close = templ.find('}', pos + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = templ.substr(pos + 1, close - pos - 1);
    const Field* match = nullptr;
    for (const Field& f : fields) {
      if (name == f.name) {
        match = &f;
        break;
      }
    }
    if (match == nullptr) {
      ++pos;
      continue;
    }
    pieces.append(utf8(templ.substr(literal_start, pos - literal_start)));
    pieces.append(steal(PyObject_Str(match->value.ptr())));
    pos = literal_start = close + 1;
  }
  pieces.append(utf8(templ.substr(literal_start)));
  return steal(PyUnicode_Join(utf8("").ptr(), pieces.ptr()));
}

}  // namespace vusk
