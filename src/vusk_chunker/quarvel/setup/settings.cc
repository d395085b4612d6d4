#include "common/text_format.h"
#include "quarvel/setup/setup.h"

namespace vusk::quarvel::setup {

namespace {

struct Recognised {
  const char* key;
  const char* notice;
};

constexpr Recognised kRecognised[] = {
    {settings::kOpenAiKey, settings::kOpenAiNotice},
    {settings::kAnthropicKey, settings::kAnthropicNotice},
    {settings::kAzureKey, settings::kAzureNotice},
};

void load_lines(const Namespace& ns, py::handle file, py::handle environ) {
  for (py::handle raw : file) {
    py::object line = py::reinterpret_borrow<py::object>(raw);
    if (!py::bool_(line.attr("strip")())) continue;
    // Only a "#" in the first column makes a comment.
    if (py::bool_(line.attr("startswith")("#")) ) continue;
    py::object parts = line.attr("strip")().attr("split")("=", 1);
    if (py::len(parts) < 2) throw py::value_error(settings::kUnpackError);
    py::object key = parts[py::int_(0)];
    py::object value = parts[py::int_(1)];
    for (const Recognised& r : kRecognised) {
      if (key.equal(py::str(r.key))) {
        ns.print(fill(r.notice, {{"name", key}}));
        environ[key] = value;
        break;
      }
    }
  }
}

}  // namespace

void load_env_file(const Namespace& ns, py::handle file_path) {
  py::object os = ns.get(names::kOs);
  if (!py::bool_(os.attr("path").attr("exists")(file_path))) return;
  py::object file = ns.get(names::kOpen)(file_path);
  try {
    load_lines(ns, file, os.attr("environ"));
  } catch (...) {
    // The file is closed on the way out; the error that ended the load wins.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    try {
      file.attr("close")();
    } catch (py::error_already_set&) {
    }
    PyErr_Restore(type, value, tb);
    throw;
  }
  file.attr("close")();
}

}  // namespace vusk::quarvel::setup
