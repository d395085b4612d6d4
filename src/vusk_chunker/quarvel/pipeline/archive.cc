// extract_archive: the input ZIP archive into (content, tables, metadata).
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/setup/module_state.h"

namespace vusk::quarvel::pipeline {

namespace {

bool truth(py::handle value) {
  int t = PyObject_IsTrue(value.ptr());
  if (t < 0) throw py::error_already_set();
  return t == 1;
}

py::object os_path() { return global(names::kOs).attr("path"); }

py::object join_path(py::handle dir, py::handle name) { return os_path().attr("join")(dir, name); }

bool exists(py::handle path) { return truth(os_path().attr("exists")(path)); }

// Raises Exception(message) from inside the handler of `caught`, as `raise` in an
// `except` block does: the caught error becomes the context.
[[noreturn]] void raise_in_handler(py::error_already_set& caught, py::handle message) {
  py::object error =
      py::reinterpret_steal<py::object>(PyObject_CallOneArg(PyExc_Exception, message.ptr()));
  if (!error) throw py::error_already_set();
  PyException_SetContext(error.ptr(), caught.value().inc_ref().ptr());
  Py_INCREF(PyExc_Exception);
  PyErr_Restore(PyExc_Exception, error.release().ptr(), nullptr);
  throw py::error_already_set();
}

// with open(path, "r", encoding=encoding) as f: return f.read()
py::object read_text(py::handle path, const char* encoding) {
  py::object file = global(names::kOpen)(path, "r", py::arg("encoding") = encoding);
  py::object content;
  try {
    content = file.attr("read")();
  } catch (py::error_already_set&) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
  return content;
}

// with ZipFile(archive_path, "r") as archive: archive.extractall(dir); the comment
// stays readable after the archive is closed.
py::object unpack(py::handle archive_path, py::handle dir) {
  py::object archive = global(names::kZipfile).attr("ZipFile")(archive_path, "r");
  py::object entered = archive.attr("__enter__")();
  try {
    entered.attr("extractall")(dir);
  } catch (py::error_already_set& e) {
    py::object trace = e.trace() ? e.trace() : py::none();
    py::object suppress = archive.attr("__exit__")(e.type(), e.value(), trace);
    if (!truth(suppress)) throw;
    return entered.attr("comment");
  }
  archive.attr("__exit__")(py::none(), py::none(), py::none());
  return entered.attr("comment");
}

py::dict read_tables(py::handle dir) {
  py::dict tables;
  py::object tables_dir = join_path(dir, utf8(text::kTablesDirName));
  if (!exists(tables_dir)) return tables;
  py::str file_prefix = utf8(text::kTableFilePrefix);
  py::str file_suffix = utf8(text::kTableFileSuffix);
  py::str number_prefix = utf8(text::kTableNumberPrefix);
  py::str number_suffix = utf8(text::kTableNumberSuffix);
  py::str nothing = utf8("");
  for (py::handle name : global(names::kOs).attr("listdir")(tables_dir)) {
    if (!truth(name.attr("startswith")(file_prefix))) continue;
    if (!truth(name.attr("endswith")(file_suffix))) continue;
    try {
      py::object digits =
          name.attr("replace")(number_prefix, nothing).attr("replace")(number_suffix, nothing);
      py::object number = global(names::kInt)(digits);
      tables[number] = read_text(join_path(tables_dir, name), text::kTableFileEncoding);
    } catch (py::error_already_set& e) {
      // A bad name or undecodable bytes skip one table; anything else is the archive's.
      if (!e.matches(global(names::kValueError).ptr())) throw;
      qprint(utf8(text::kTableSkipNotice) + name);
    }
  }
  return tables;
}

void list_images(py::handle dir, py::handle metadata) {
  py::object image_dir = join_path(dir, utf8(text::kImageDirName));
  if (!exists(image_dir)) return;
  py::list images;
  for (py::handle name : global(names::kOs).attr("listdir")(image_dir)) {
    if (truth(os_path().attr("isfile")(join_path(image_dir, name)))) images.append(name);
  }
  if (!images.empty()) {
    py::reinterpret_borrow<py::object>(metadata)[utf8(text::kImageFilesKey)] = images;
  }
}

py::tuple read_archive(py::handle archive_path, py::handle dir) {
  py::object comment = unpack(archive_path, dir);
  py::object metadata =
      global(names::kJson).attr("loads")(comment.attr("decode")(utf8(text::kCommentEncoding)));

  py::object text_path = join_path(dir, utf8(text::kTextFileName));
  if (!exists(text_path)) {
    raise_exception(utf8(text::kTextMissingPrefix) + global(names::kStr)(archive_path) +
                    utf8(text::kTextMissingSuffix));
  }
  py::object content = read_text(text_path, text::kTextFileEncoding);
  py::dict tables = read_tables(dir);
  list_images(dir, metadata);
  return py::make_tuple(content, tables, metadata);
}

void remove_dir(py::handle dir) {
  if (exists(dir)) global(names::kShutil).attr("rmtree")(dir);
}

}  // namespace

py::tuple extract_archive(py::handle archive_path) {
  if (!truth(py::reinterpret_borrow<py::object>(archive_path)
                 .attr("endswith")(utf8(text::kArchiveSuffix)))) {
    raise_exception(utf8(text::kWrongSuffixPrefix) + global(names::kStr)(archive_path) +
                    utf8(text::kWrongSuffixSuffix));
  }
  py::object dir =
      global(names::kTempfile).attr("mkdtemp")(py::arg("prefix") = text::kWorkingDirPrefix);
  py::tuple result;
  try {
    try {
      result = read_archive(archive_path, dir);
    } catch (py::error_already_set& e) {
      py::object path_text = global(names::kStr)(archive_path);
      if (e.matches(global(names::kZipfile).attr("BadZipFile").ptr())) {
        raise_in_handler(e, utf8(text::kBadArchivePrefix) + path_text +
                                utf8(text::kBadArchiveSuffix));
      }
      if (!is_ordinary(e)) throw;
      raise_in_handler(e, utf8(text::kExtractionErrorPrefix) + path_text +
                              utf8(text::kExtractionErrorSeparator) + global(names::kStr)(e.value()));
    }
  } catch (py::error_already_set& pending) {
    // The directory goes on every way out; a failed removal replaces the error, as in
    // a `finally` block.
    try {
      remove_dir(dir);
    } catch (py::error_already_set& removal) {
      PyException_SetContext(removal.value().ptr(), pending.value().inc_ref().ptr());
      throw;
    }
    throw;
  } catch (...) {
    remove_dir(dir);
    throw;
  }
  remove_dir(dir);
  return result;
}

}  // namespace vusk::quarvel::pipeline
