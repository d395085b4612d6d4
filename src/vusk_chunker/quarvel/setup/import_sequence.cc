#include <frameobject.h>

#include "quarvel/setup/setup.h"

namespace vusk::quarvel::setup {

namespace {

constexpr const char* kInitFunction = "init vusk_chunker.quarvel";
constexpr const char* kInitFile = "vusk_chunker/quarvel/setup/import_sequence.cc";

struct Alias {
  const char* source;  // name in builtins, or module to import
  const char* binding;
};

constexpr Alias kBuiltins[] = {
    {"dict", names::kDict},         {"any", names::kAny},
    {"ValueError", names::kValueError}, {"sorted", names::kSorted},
    {"sum", names::kSum},           {"set", names::kSet},
    {"range", names::kRange},       {"max", names::kMax},
    {"isinstance", names::kIsinstance}, {"enumerate", names::kEnumerate},
    {"open", names::kOpen},         {"float", names::kFloat},
    {"int", names::kInt},           {"len", names::kLen},
    {"print", names::kPrint},       {"Exception", names::kException},
    {"str", names::kStr},
};

constexpr Alias kStandardModules[] = {
    {"os", names::kOs},           {"sys", names::kSys},         {"json", names::kJson},
    {"re", names::kRe},           {"glob", names::kGlob},       {"zipfile", names::kZipfile},
    {"shutil", names::kShutil},   {"tempfile", names::kTempfile},
};

constexpr Alias kLibraries[] = {
    {"litellm", names::kLitellm},
    {"pandas", names::kPandas},
    {"tiktoken", names::kTiktoken},
};

PyMethodDef kLoadEnvFileDef = {
    names::kLoadEnvFile,
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
        +[](PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) -> PyObject* {
          return guarded([&] {
            PyObject* path;
            bind_arguments(names::kLoadEnvFile, args, nargs, kwnames, {"file_path"}, 1, &path);
            load_env_file(Namespace(module), path);
            return py::none();
          });
        })),
    METH_FASTCALL | METH_KEYWORDS,
    "load_env_file(file_path)\n--\n\n",
};

void bind(py::dict globals, const char* name, py::handle value) { globals[name] = value; }

py::object import_module(py::dict globals, const char* name, py::handle fromlist) {
  py::str module_name(name);
  PyObject* m = PyImport_ImportModuleLevelObject(module_name.ptr(), globals.ptr(), nullptr,
                                                 fromlist.ptr(), 0);
  if (m == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(m);
}

// `from module import name`, with the interpreter's fallback to a loaded submodule.
py::object import_from(py::dict globals, const char* module_name, const char* name) {
  py::tuple fromlist = py::make_tuple(py::str(name));
  py::object m = import_module(globals, module_name, fromlist);
  PyObject* value = PyObject_GetAttrString(m.ptr(), name);
  if (value != nullptr) return py::reinterpret_steal<py::object>(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  std::string full = std::string(module_name) + "." + name;
  PyObject* sys_modules = PyImport_GetModuleDict();
  PyObject* sub = PyDict_GetItemString(sys_modules, full.c_str());
  if (sub != nullptr) return py::reinterpret_borrow<py::object>(sub);
  PyErr_Format(PyExc_ImportError, "cannot import name %s", name);
  throw py::error_already_set();
}

void run_steps(PyObject* module, PyMethodDef* callables, int& step) {
  py::dict globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
  py::tuple no_fromlist;

  step = 1;
  PyObject* builtins = PyEval_GetBuiltins();
  for (const Alias& a : kBuiltins) {
    PyObject* value = builtins ? PyDict_GetItemString(builtins, a.source) : nullptr;
    if (value == nullptr) {
      PyErr_Format(PyExc_NameError, "name '%s' is not defined", a.source);
      throw py::error_already_set();
    }
    bind(globals, a.binding, value);
  }

  step = 2;
  for (const Alias& a : kStandardModules) bind(globals, a.binding, import_module(globals, a.source, no_fromlist));

  step = 3;
  bind(globals, names::kDefaultdict, import_from(globals, "collections", "defaultdict"));

  step = 4;
  for (const Alias& a : kLibraries) bind(globals, a.binding, import_module(globals, a.source, no_fromlist));

  step = 5;
  bind(globals, names::kBeautifulSoup, import_from(globals, "bs4", "BeautifulSoup"));

  step = 6;
  py::str module_name(names::kModuleName);
  py::object loader = py::reinterpret_steal<py::object>(
      PyCFunction_NewEx(&kLoadEnvFileDef, module, module_name.ptr()));
  if (!loader) throw py::error_already_set();
  bind(globals, names::kLoadEnvFile, loader);
  const Namespace ns(module);
  py::object sys_modules = ns.get(names::kSys).attr("modules");
  if (!sys_modules.contains(py::str(settings::kGuardModule))) {
    ns.get(names::kLoadEnvFile)(settings::kSettingsFile);
  }

  step = 7;
  for (PyMethodDef* def = callables; def->ml_name != nullptr; ++def) {
    py::object fn = py::reinterpret_steal<py::object>(PyCFunction_NewEx(def, module, module_name.ptr()));
    if (!fn) throw py::error_already_set();
    if (std::string_view(def->ml_name) == names::kEstimateTokens) {
      py::tuple defaults = py::make_tuple(py::float_(names::kDefaultBuffer));
      fn = py::reinterpret_steal<py::object>(with_defaults(fn.ptr(), defaults.ptr()));
      if (!fn) throw py::error_already_set();
    }
    bind(globals, def->ml_name, fn);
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
  PyObject* ok = guarded([&] {
    run_steps(module, callables, step);
    return py::none();
  });
  if (ok != nullptr) {
    Py_DECREF(ok);
    return 0;
  }
  add_init_traceback(module, step);
  return -1;
}

}  // namespace vusk::quarvel::setup
