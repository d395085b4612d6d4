// The result cache beside the archive: its folder, and reading and writing its files.
#include <fcntl.h>
#include <sys/stat.h>

#include "common/text_format.h"
#include "quarvel/run/names.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"
#include "quarvel/text_chunking/text_chunking.h"

namespace vusk::quarvel::text_chunking {

namespace {

// Runs `cleanup` without letting an ordinary error of its own replace the one that
// is already on its way out.
template <class Cleanup>
void quietly(Cleanup&& cleanup) {
  try {
    cleanup();
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
  }
}

// open(path_or_fd, mode, encoding=..., errors=..., newline="", opener=None): newline=""
// keeps the text exactly as written, so a later run reads back what this one stored.
py::object open_file(const Namespace& ns, py::handle file, const char* mode,
                     py::handle opener = py::none()) {
  return ns.get(names::kOpen)(file, utf8(mode), py::arg("encoding") = utf8(text::kCacheEncoding),
                              py::arg("errors") = utf8(text::kCacheErrors),
                              py::arg("newline") = utf8(""), py::arg("opener") = opener);
}

}  // namespace

py::object cache_folder_path(const RunContext& ctx) {
  py::object path = ctx.ns.get(names::kOs).attr("path");
  py::object name = path.attr("basename")(ctx.archive_path);
  // Only the archive suffix goes: report.v1.zip and report.v2.zip keep apart.
  py::object suffix = utf8(text::kArchiveSuffix);
  if (is_true(name.attr("endswith")(suffix))) {
    Py_ssize_t n = PyObject_Length(name.ptr());
    Py_ssize_t s = PyObject_Length(suffix.ptr());
    if (n < 0 || s < 0) throw py::error_already_set();
    name = steal(PySequence_GetSlice(name.ptr(), 0, n - s));
  }
  py::object folder_name = name + utf8(text::kCacheFolderSuffix);
  return path.attr("join")(path.attr("dirname")(ctx.archive_path), folder_name);
}

namespace {

// The `opener` of a cache file's open(): another process may put a named pipe or a link
// to a device in the entry's place at any moment, so the entry is opened without
// waiting for a writer and judged by what was opened. Anything but a regular file is
// closed again and raises, with `self` (a list) told why.
PyObject* open_regular_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  try {
    if (nargs != 2) {
      PyErr_SetString(PyExc_TypeError, "the opener takes a path and the flags");
      return nullptr;
    }
    py::object os = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(self, 0));
    long flags = PyLong_AsLong(args[1]);
    if (flags == -1 && PyErr_Occurred()) throw py::error_already_set();
    flags |= O_NONBLOCK | O_NOCTTY;
    py::object fd = os.attr("open")(py::handle(args[0]), py::int_(flags));
    bool regular = false;
    try {
      py::object mode = os.attr("fstat")(fd).attr("st_mode");
      long bits = PyLong_AsLong(mode.ptr());
      if (bits == -1 && PyErr_Occurred()) throw py::error_already_set();
      regular = S_ISREG(static_cast<mode_t>(bits));
    } catch (py::error_already_set&) {
      quietly([&] { os.attr("close")(fd); });
      throw;
    }
    if (regular) return fd.release().ptr();
    os.attr("close")(fd);
    if (PyList_Append(self, Py_True) < 0) throw py::error_already_set();
    PyErr_SetString(PyExc_OSError, text::kCacheNotRegularFile);
  } catch (...) {
    set_python_error_from_current();
  }
  return nullptr;
}

PyMethodDef kOpenerDef = {"open_regular_file", reinterpret_cast<PyCFunction>(
                              reinterpret_cast<void (*)()>(open_regular_file)),
                          METH_FASTCALL, nullptr};

}  // namespace

std::optional<py::object> read_cache_file(const Namespace& ns, py::handle path) {
  py::list state;
  state.append(ns.get(names::kOs));
  py::object opener = steal(PyCFunction_NewEx(&kOpenerDef, state.ptr(), nullptr));
  py::object file;
  try {
    file = open_file(ns, path, "r", opener);
  } catch (py::error_already_set&) {
    if (PyList_GET_SIZE(state.ptr()) > 1) return std::nullopt;
    throw;
  }
  // Read through the descriptor that was judged, never the name again.
  py::object text;
  try {
    text = file.attr("read")();
  } catch (py::error_already_set&) {
    quietly([&] { file.attr("close")(); });
    throw;
  }
  file.attr("close")();
  return text;
}

void write_cache_file(const Namespace& ns, py::handle folder, py::handle path,
                      py::handle text) {
  py::object os = ns.get(names::kOs);
  py::object name = os.attr("path").attr("basename")(path);
  // In the same folder, so the final move is a rename within one file system.
  py::object prefix = name + utf8(text::kTempFileSeparator);
  py::tuple made = ns.get(names::kTempfile)
                       .attr("mkstemp")(py::arg("suffix") = utf8(text::kTempFileSuffix),
                                        py::arg("prefix") = prefix, py::arg("dir") = folder);
  py::object fd = made[0];
  py::object temp_path = made[1];
  try {
    py::object file;
    try {
      file = open_file(ns, fd, "w");
    } catch (py::error_already_set&) {
      quietly([&] { os.attr("close")(fd); });
      throw;
    }
    try {
      file.attr("write")(text);
      file.attr("flush")();
      // On disk before the rename, so a crash cannot leave a short file under the name.
      os.attr("fsync")(file.attr("fileno")());
    } catch (py::error_already_set&) {
      quietly([&] { file.attr("close")(); });
      throw;
    }
    file.attr("close")();
    os.attr("replace")(temp_path, path);
  } catch (py::error_already_set&) {
    quietly([&] { os.attr("unlink")(temp_path); });
    throw;
  }
}

void store_cache_file(const Namespace& ns, py::handle folder, py::handle path,
                      py::handle text) {
  with_generic_error(text::kCacheWriteError, [&] {
    write_cache_file(ns, folder, path, text);
    return py::none();
  });
}

void discard_cache_files(const Namespace& ns, const CacheFiles& used) {
  if (used.paths.empty()) return;
  // The error on its way out is the one the caller sees: a file that cannot be removed
  // only keeps the notice back.
  bool removed = true;
  for (const py::object& path : used.paths) {
    try {
      ns.get(names::kOs).attr("remove")(path);
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      if (!e.matches(PyExc_FileNotFoundError)) removed = false;
    }
  }
  if (!removed) return;
  quietly([&] { ns.print(fill(text::kCacheRemovedNotice, {{"folder", used.folder}})); });
}

}  // namespace vusk::quarvel::text_chunking
