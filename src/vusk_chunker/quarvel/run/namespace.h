// The chunking module a call came through. Entry points take it from their `self` and
// hand it down, so a re-imported module (a new module object) is the one whose
// namespace the stages read.
#pragma once

#include <utility>

#include "common/pyutil.h"
#include "quarvel/run/names.h"

namespace vusk::quarvel {

namespace py = pybind11;

class Namespace {
 public:
  // Borrowed: the module outlives every call made through it.
  explicit Namespace(PyObject* module) : module_(module) {}

  // The module-level name at the time of use, falling back to the built-ins, so that a
  // rebinding of the name is obeyed.
  py::object get(const char* name) const {
    return lookup_name(PyModule_GetDict(module_), name);
  }

  // print(...) through the module's alias of the built-in.
  template <class... Args>
  void print(Args&&... args) const {
    get(names::kPrint)(std::forward<Args>(args)...);
  }

  PyObject* module() const { return module_; }

 private:
  PyObject* module_;
};

}  // namespace vusk::quarvel
