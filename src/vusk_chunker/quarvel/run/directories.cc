// ensure_directory: a missing directory and its parents, failures only printed.
#include "quarvel/run/directories.h"

#include "common/text_format.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"

namespace vusk::quarvel::run {

void ensure_directory(const Namespace& ns, py::handle dir_path) {
  try {
    py::object os = ns.get(names::kOs);
    if (is_true(os.attr("path").attr("exists")(dir_path))) return;
    // The mode is left to the umask: the cache folder must not be writable by every
    // local user, who could plant results that a later run would return.
    os.attr("makedirs")(dir_path);
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_FileExistsError)) return;  // made meanwhile by someone else
    if (!is_ordinary(e)) throw;
    py::object str = ns.get(names::kStr);
    ns.print(fill(keys::kDirCreateError,
                  {{"path", str(dir_path)}, {"error", error_str(ns, e.value())}}));
  }
}

}  // namespace vusk::quarvel::run
