// The interpreter's own conversions, shared by every stage.
#pragma once

#include "common/pyutil.h"

namespace vusk::quarvel::run {

namespace py = pybind11;

// str(value), exactly: a str subclass comes back as a plain str.
inline py::object to_str(py::handle value) { return steal(PyObject_Str(value.ptr())); }

// float(value): texts are parsed as float() parses them.
inline py::object to_float(py::handle value) { return steal(PyNumber_Float(value.ptr())); }

// int(value): a text of digits is parsed, a float is cut toward zero.
inline py::object to_int(py::handle value) { return steal(PyNumber_Long(value.ptr())); }

}  // namespace vusk::quarvel::run
