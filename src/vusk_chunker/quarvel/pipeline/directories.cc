// ensure_directory: a missing directory and its parents, failures only printed.
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/pipeline.h"
#include "quarvel/setup/module_state.h"

namespace vusk::quarvel::pipeline {

void ensure_directory(py::handle dir_path) {
  try {
    py::object os = global(names::kOs);
    int found = PyObject_IsTrue(os.attr("path").attr("exists")(dir_path).ptr());
    if (found < 0) throw py::error_already_set();
    if (found) return;
    // The mode is left to the umask: the cache folder must not be writable by every
    // local user, who could plant results that a later run would return.
    os.attr("makedirs")(dir_path);
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_FileExistsError)) return;  // made meanwhile by someone else
    if (!is_ordinary(e)) throw;
    qprint(utf8(text::kDirCreateErrorPrefix) + global(names::kStr)(dir_path) +
           utf8(text::kDirCreateErrorSeparator) + global(names::kStr)(e.value()));
  }
}

}  // namespace vusk::quarvel::pipeline
