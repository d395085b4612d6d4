#include "common/pyutil.h"

#include "common/text_format.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

namespace vusk {

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as CPython lists missing arguments.
std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        out += " and ";
      } else {
        out += (i + 1 == names.size()) ? ", and " : ", ";
      }
    }
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

}  // namespace

void bind_arguments(const char* function_name, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, const char* const* params, size_t count,
                    size_t required, PyObject** out) {
  for (size_t i = 0; i < count; ++i) out[i] = nullptr;

  if (static_cast<size_t>(nargs) > count) {
    if (required == count) {
      PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given",
                   function_name, count, count == 1 ? "" : "s", nargs,
                   nargs == 1 ? "was" : "were");
    } else {
      PyErr_Format(PyExc_TypeError,
                   "%s() takes from %zu to %zu positional arguments but %zd %s given",
                   function_name, required, count, nargs, nargs == 1 ? "was" : "were");
    }
    throw py::error_already_set();
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", function_name);
      throw py::error_already_set();
    }
    size_t slot = count;
    for (size_t i = 0; i < count; ++i) {
      if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) {
        slot = i;
        break;
      }
    }
    if (slot == count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                   function_name, key);
      throw py::error_already_set();
    }
    if (out[slot] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                   function_name, params[slot]);
      throw py::error_already_set();
    }
    out[slot] = args[nargs + k];
  }

  std::vector<const char*> missing;
  for (size_t i = 0; i < required; ++i) {
    if (out[i] == nullptr) missing.push_back(params[i]);
  }
  if (!missing.empty()) {
    const std::string list = quoted_list(missing);
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                 function_name, missing.size(), missing.size() == 1 ? "" : "s",
                 list.c_str());
    throw py::error_already_set();
  }
}

void set_python_error_from_current() noexcept {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_Format(PyExc_SystemError, "internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "internal error");
  }
}

void rethrow_as_python_error() {
  set_python_error_from_current();
  throw py::error_already_set();
}

bool is_true(py::handle value) {
  int t = PyObject_IsTrue(value.ptr());
  if (t < 0) throw py::error_already_set();
  return t == 1;
}

bool compare(py::handle a, py::handle b, int op) {
  int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

bool is_ordinary(py::error_already_set& caught) { return caught.matches(PyExc_Exception); }

void raise_with_context(py::error_already_set& caught, py::handle message) {
  py::object error = steal(PyObject_CallOneArg(PyExc_Exception, message.ptr()));
  // PyErr_SetObject would chain to whatever the caller is handling; the caught
  // error is the context, so set it and restore the new error directly.
  PyException_SetContext(error.ptr(), caught.value().inc_ref().ptr());
  Py_INCREF(PyExc_Exception);
  PyErr_Restore(PyExc_Exception, error.release().ptr(), nullptr);
  throw py::error_already_set();
}

py::object error_text(py::handle error, py::object text) {
  if (!PyUnicode_Check(text.ptr()) || PyUnicode_GET_LENGTH(text.ptr()) > 0) return text;
  return steal(PyType_GetName(Py_TYPE(error.ptr())));
}

py::object error_text(py::handle error) {
  return error_text(error, steal(PyObject_Str(error.ptr())));
}

void raise_wrapped(py::error_already_set& caught, std::string_view prefix,
                   std::string_view suffix) {
  if (!is_ordinary(caught)) throw caught;
  py::object message = utf8(prefix) + error_text(caught.value());
  if (!suffix.empty()) message = message + utf8(suffix);
  raise_with_context(caught, message);
}

void raise_generic(py::error_already_set& caught, std::string_view message_template) {
  if (!is_ordinary(caught)) throw caught;
  raise_with_context(caught, fill(message_template, {{"error", error_text(caught.value())}}));
}

void raise_exception(py::handle message) {
  PyErr_SetObject(PyExc_Exception, message.ptr());
  throw py::error_already_set();
}

void raise_exception(std::string_view message) { raise_exception(utf8(message)); }

py::object lookup_name(PyObject* globals, PyObject* name) {
  PyObject* found = PyDict_GetItemWithError(globals, name);
  if (found == nullptr && !PyErr_Occurred()) {
    PyObject* builtins = PyEval_GetBuiltins();
    if (builtins != nullptr) found = PyDict_GetItemWithError(builtins, name);
  }
  if (found == nullptr) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(found);
}

py::object lookup_name(PyObject* globals, const char* name) {
  py::object key = steal(PyUnicode_InternFromString(name));
  return lookup_name(globals, key.ptr());
}

void set_add(py::handle set, py::handle item) {
  if (PySet_Add(set.ptr(), item.ptr()) < 0) throw py::error_already_set();
}

py::str utf8(std::string_view text) {
  return steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

}  // namespace vusk
