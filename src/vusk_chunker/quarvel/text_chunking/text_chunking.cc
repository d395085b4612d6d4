#include "quarvel/text_chunking/text_chunking.h"

namespace vusk::quarvel::text_chunking {

py::object chunk_document_content(const run::RunContext&, py::handle, py::handle,
                                  py::handle) {
  PyErr_SetString(PyExc_NotImplementedError, "chunk_document_content is not built yet");
  throw py::error_already_set();
}

}  // namespace vusk::quarvel::text_chunking
