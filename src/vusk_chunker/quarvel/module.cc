// The chunking module: its init and its six public callables. Each entry binds its
// arguments and calls one stage; the work lives in the subsystem libraries.
#include "quarvel/pipeline/pipeline.h"
#include "quarvel/run/namespace.h"
#include "quarvel/setup/setup.h"
#include "quarvel/tokens/tokens.h"

namespace py = pybind11;
namespace names = vusk::quarvel::names;
namespace tokens = vusk::quarvel::tokens;
using vusk::bind_arguments;
using vusk::guarded;
using vusk::quarvel::Namespace;

namespace {

PyObject* process(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[2];
    bind_arguments(names::kProcess, args, nargs, kwnames, {"archive_path", "config"}, 2, a);
    return vusk::quarvel::pipeline::process(Namespace(self), a[0], a[1]);
  });
}

PyObject* compress_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[2];
    bind_arguments(names::kCompressText, args, nargs, kwnames,
                   {"uncompressed_text", "encoding_model_name"}, 2, a);
    return tokens::compress_text(Namespace(self), a[0], a[1]);
  });
}

PyObject* encode_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[2];
    bind_arguments(names::kEncodeText, args, nargs, kwnames, {"text", "model_name"}, 2, a);
    return tokens::encode_text(Namespace(self), a[0], a[1]);
  });
}

PyObject* decode_tokens(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[2];
    bind_arguments(names::kDecodeTokens, args, nargs, kwnames, {"tokens", "model_name"}, 2, a);
    return tokens::decode_tokens(Namespace(self), a[0], a[1]);
  });
}

PyObject* estimate_tokens(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[3];
    bind_arguments(names::kEstimateTokens, args, nargs, kwnames,
                   {"text", "model_name", "buffer"}, 2, a);
    const Namespace ns(self);
    if (a[2] == nullptr) return tokens::estimate_tokens(ns, a[0], a[1], py::float_(names::kDefaultBuffer));
    return tokens::estimate_tokens(ns, a[0], a[1], a[2]);
  });
}

PyObject* get_tokenizer(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* a[1];
    bind_arguments(names::kGetTokenizer, args, nargs, kwnames, {"model_name"}, 1, a);
    return tokens::get_tokenizer(Namespace(self), a[0]);
  });
}

template <auto F>
constexpr PyCFunction fast(void) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;

// In binding order. The doc is only a text signature, so __doc__ is None.
PyMethodDef kCallables[] = {
    {names::kProcess, fast<process>(), kFlags, "process(archive_path, config)\n--\n\n"},
    {names::kCompressText, fast<compress_text>(), kFlags,
     "compress_text(uncompressed_text, encoding_model_name)\n--\n\n"},
    {names::kEncodeText, fast<encode_text>(), kFlags, "encode_text(text, model_name)\n--\n\n"},
    {names::kDecodeTokens, fast<decode_tokens>(), kFlags,
     "decode_tokens(tokens, model_name)\n--\n\n"},
    {names::kEstimateTokens, fast<estimate_tokens>(), kFlags,
     "estimate_tokens(text, model_name, buffer=0.2)\n--\n\n"},
    {names::kGetTokenizer, fast<get_tokenizer>(), kFlags, "get_tokenizer(model_name)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The import sequence runs in the exec step. A failed exec leaves no module in
// sys.modules, so the next import runs the whole sequence again; a module deleted from
// sys.modules and imported again gets a fresh namespace of its own.
int exec_module(PyObject* module) {
  return vusk::quarvel::setup::run_import_sequence(module, kCallables);
}

PyMethodDef kNoMethods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, names::kModuleName, nullptr, 0, kNoMethods, kSlots, nullptr, nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_quarvel(void) { return PyModuleDef_Init(&kModule); }
