// The chunking module: its init and its six public callables. Each entry binds its
// arguments and calls one stage with the module it was called on; the work lives in
// the subsystem libraries.
#include "common/entry_point.h"
#include "common/module_setup.h"
#include "quarvel/pipeline/pipeline.h"
#include "quarvel/run/namespace.h"
#include "quarvel/setup/setup.h"
#include "quarvel/tokens/tokens.h"

namespace names = vusk::quarvel::names;
namespace tokens = vusk::quarvel::tokens;
using vusk::method_def;
using vusk::signature;

namespace {

constexpr auto kProcess = signature(names::kProcess, "archive_path", "config");
constexpr auto kCompressText =
    signature(names::kCompressText, "uncompressed_text", "encoding_model_name");
constexpr auto kEncodeText = signature(names::kEncodeText, "text", "model_name");
constexpr auto kDecodeTokens = signature(names::kDecodeTokens, "tokens", "model_name");
constexpr auto kEstimateTokens =
    signature(names::kEstimateTokens, "text", "model_name",
              vusk::Param("buffer", tokens::text::kDefaultBufferText));
constexpr auto kGetTokenizer = signature(names::kGetTokenizer, "model_name");

// In binding order.
PyMethodDef kCallables[] = {
    method_def<vusk::quarvel::pipeline::process, kProcess>(),
    method_def<tokens::compress_text, kCompressText>(),
    method_def<tokens::encode_text, kEncodeText>(),
    method_def<tokens::decode_tokens, kDecodeTokens>(),
    method_def<tokens::estimate_tokens, kEstimateTokens>(),
    method_def<tokens::get_tokenizer, kGetTokenizer>(),
    {nullptr, nullptr, 0, nullptr},
};

// The import sequence runs in the exec step. A failed exec leaves no module in
// sys.modules, so the next import runs the whole sequence again; a module deleted from
// sys.modules and imported again gets a fresh namespace of its own.
int exec_module(PyObject* module) {
  return vusk::quarvel::setup::run_import_sequence(module, kCallables);
}

PyModuleDef_Slot kSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(exec_module)}, {0, nullptr}};
PyModuleDef kModule = vusk::module_definition(names::kModuleName, kSlots);

}  // namespace

PyMODINIT_FUNC PyInit_quarvel(void) { return PyModuleDef_Init(&kModule); }
