#include <frameobject.h>

#include "common/entry_point.h"
#include "common/module_setup.h"
#include "quarvel/setup/setup.h"
#include "quarvel/tokens/constants.h"

namespace vusk::quarvel::setup {

namespace {

constexpr const char* kInitFunction = "init vusk_chunker.quarvel";
constexpr const char* kInitFile = "vusk_chunker/quarvel/setup/import_sequence.cc";

constexpr auto kLoadEnvFile = signature(names::kLoadEnvFile, "file_path");
PyMethodDef kLoadEnvFileDef = method_def<load_env_file, kLoadEnvFile>();

void run_steps(PyObject* module, PyMethodDef* callables, int& step) {
  py::dict globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));

  step = 1;
  bind_builtins(globals, {
      {"dict", names::kDict},         {"any", names::kAny},
      {"ValueError", names::kValueError}, {"sorted", names::kSorted},
      {"sum", names::kSum},           {"set", names::kSet},
      {"range", names::kRange},       {"max", names::kMax},
      {"isinstance", names::kIsinstance}, {"enumerate", names::kEnumerate},
      {"open", names::kOpen},         {"float", names::kFloat},
      {"int", names::kInt},           {"len", names::kLen},
      {"print", names::kPrint},       {"Exception", names::kException},
      {"str", names::kStr},
  });

  step = 2;
  bind_modules(globals, {
      {"os", names::kOs},           {"sys", names::kSys},         {"json", names::kJson},
      {"re", names::kRe},           {"glob", names::kGlob},       {"zipfile", names::kZipfile},
      {"shutil", names::kShutil},   {"tempfile", names::kTempfile},
  });

  step = 3;
  globals[names::kDefaultdict] = import_from(globals, "collections", "defaultdict");

  step = 4;
  bind_modules(globals, {
      {"litellm", names::kLitellm}, {"pandas", names::kPandas}, {"tiktoken", names::kTiktoken},
  });

  step = 5;
  globals[names::kBeautifulSoup] = import_from(globals, "bs4", "BeautifulSoup");

  step = 6;
  globals[names::kLoadEnvFile] = module_function(&kLoadEnvFileDef, module);
  const Namespace ns(module);
  py::object sys_modules = ns.get(names::kSys).attr("modules");
  if (!sys_modules.contains(py::str(settings::kGuardModule))) {
    ns.get(names::kLoadEnvFile)(settings::kSettingsFile);
  }

  step = 7;
  for (PyMethodDef* def = callables; def->ml_name != nullptr; ++def) {
    py::object fn = module_function(def, module);
    if (std::string_view(def->ml_name) == names::kEstimateTokens) {
      py::tuple defaults = py::make_tuple(py::float_(tokens::text::kDefaultBuffer));
      fn = with_defaults(fn, defaults);
    }
    globals[def->ml_name] = fn;
  }
}

// Adds the "init vusk_chunker.quarvel" entry to the pending error's traceback.
void add_init_traceback(PyObject* module, int line) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyCodeObject* code = PyCode_NewEmpty(kInitFile, kInitFunction, line);
  PyFrameObject* frame = nullptr;
  if (code != nullptr) {
    frame = PyFrame_New(PyThreadState_Get(), code, PyModule_GetDict(module), nullptr);
  }
  // Restoring clears whatever the code or frame creation may have raised: the
  // entry is a courtesy and never replaces the import's own error.
  PyErr_Restore(type, value, tb);
  if (frame != nullptr) PyTraceBack_Here(frame);  // the code's first line is the step
  Py_XDECREF(frame);
  Py_XDECREF(code);
}

}  // namespace

int run_import_sequence(PyObject* module, PyMethodDef* callables) {
  int step = 0;
  if (exec_step([&] { run_steps(module, callables, step); }) == 0) return 0;
  add_init_traceback(module, step);
  return -1;
}

}  // namespace vusk::quarvel::setup
