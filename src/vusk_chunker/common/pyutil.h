// Helpers shared by both extension modules: argument binding, the entry guard,
// the wrapping "generic error" and name lookup.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pybind11/pybind11.h>

#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string_view>

namespace vusk {

namespace py = pybind11;

// Binds a vectorcall argument list to named positional-or-keyword parameters, with
// the TypeError wording a `def` gives. The first `required` names are required; an
// omitted optional parameter leaves its slot null. Slots are borrowed references.
void bind_arguments(const char* function_name, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, const char* const* names, size_t count,
                    size_t required, PyObject** out);
inline void bind_arguments(const char* function_name, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, std::initializer_list<const char*> names,
                           size_t required, PyObject** out) {
  bind_arguments(function_name, args, nargs, kwnames, names.begin(), names.size(), required, out);
}

// Sets the C++ exception being handled as the pending Python error: error_already_set
// is restored, pybind11's builtin exceptions set their own class, std::bad_alloc
// becomes MemoryError, anything else is an internal bug (SystemError).
void set_python_error_from_current() noexcept;

// Runs the body of an entry point; no C++ exception crosses into the interpreter.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    py::object result = body();
    return result.release().ptr();
  } catch (...) {
    set_python_error_from_current();
  }
  return nullptr;
}

// The text that stands for an error in a message: `text` (str(error) when not given),
// or the error's class name when that is empty, as for MemoryError().
py::object error_text(py::handle error);
py::object error_text(py::handle error, py::object text);

// The system's generic error: raises a plain Exception whose message is
// prefix + error_text(caught) + suffix, with the caught error as its __context__ and no
// __cause__, as `raise Exception(...)` inside `except Exception` does. An error that
// does not derive from Exception (KeyboardInterrupt, SystemExit) is rethrown as it
// is. Call it only from inside the handler that caught `caught`.
[[noreturn]] void raise_wrapped(py::error_already_set& caught, std::string_view prefix,
                                std::string_view suffix = {});

// The same generic error with its message made from a whole template whose "{error}"
// field is error_text(caught) (see text_format.h).
[[noreturn]] void raise_generic(py::error_already_set& caught, std::string_view message_template);

// The core of both: raises a plain Exception(message) with the caught error as its
// __context__, whatever the caught error is. Call it only from inside that handler.
[[noreturn]] void raise_with_context(py::error_already_set& caught, py::handle message);

// Makes the C++ exception being handled the pending Python error, as the entry guard
// would, and throws it as error_already_set. Call it only from inside a handler.
[[noreturn]] void rethrow_as_python_error();

// Runs `body` with every C++ exception it raises turned into its Python error, so a
// handler of error_already_set sees all failures.
template <class Body>
auto python_errors(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (py::error_already_set&) {
    throw;
  } catch (...) {
    rethrow_as_python_error();
  }
}

// Runs `body`; an error that leaves it, a C++ exception turned into its Python error
// included, goes to `raise` (which must throw) inside the handler that caught it.
template <class Body, class Raise>
auto with_error_wrapper(Body&& body, Raise&& raise) -> decltype(body()) {
  try {
    return python_errors(std::forward<Body>(body));
  } catch (py::error_already_set& e) {
    raise(e);
  }
  throw std::logic_error("an error wrapper returned");  // unreachable: raise throws
}

// Runs `body` under the system's guard: any ordinary error that leaves it becomes the
// generic error with this prefix and suffix (see raise_wrapped).
template <class Body>
py::object with_generic_error(std::string_view prefix, std::string_view suffix, Body&& body) {
  return with_error_wrapper(std::forward<Body>(body), [&](py::error_already_set& e) {
    raise_wrapped(e, prefix, suffix);
  });
}

// The same with the message as one template: its "{error}" field is the inner error's
// text (see raise_generic).
template <class Body>
py::object with_generic_error(std::string_view message_template, Body&& body) {
  return with_error_wrapper(std::forward<Body>(body), [&](py::error_already_set& e) {
    raise_generic(e, message_template);
  });
}

// Raises a plain Exception with the given message and no context of its own.
[[noreturn]] void raise_exception(py::handle message);
[[noreturn]] void raise_exception(std::string_view message);

// The truth value, as `if value:` tests it.
bool is_true(py::handle value);

// `a op b` as a truth value (op one of Py_LT, Py_LE, Py_EQ, Py_NE, Py_GT, Py_GE).
bool compare(py::handle a, py::handle b, int op);

// True when the error derives from Exception, i.e. what `except Exception` catches.
bool is_ordinary(py::error_already_set& caught);

// Looks `name` up in a module's globals, then among the built-ins, like a global
// name in Python code; NameError when neither has it.
py::object lookup_name(PyObject* globals, PyObject* name);
py::object lookup_name(PyObject* globals, const char* name);

// Owns a new reference from a C API call; a null result throws the pending error.
template <class T = py::object>
T steal(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<T>(made);
}

// set.add(item); pybind11's set::add reports a failure only by its return value.
void set_add(py::handle set, py::handle item);

// A str from UTF-8 text.
py::str utf8(std::string_view text);

}  // namespace vusk
