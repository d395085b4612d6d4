// Stages of the retrieval module, shared by its entry points and the test extension.
#pragma once

#include <vector>

#include "common/pyutil.h"

namespace vusk::lindrow {

namespace py = pybind11;

// Interned attribute and key names; made once, before the first stage runs.
struct Names {
  PyObject* chunk_index;  // record attributes
  PyObject* tag;
  PyObject* depth;
  PyObject* content;
  PyObject* key_index;  // chunk mapping keys
  PyObject* key_depth;
  PyObject* key_text;
  PyObject* numpy;  // module and type names
  PyObject* numpy_integer;
  PyObject* numpy_float64;
};
const Names& interned();
int init_interned();

// --- records (records.cc) ---

// A function object whose calls bind arguments the way a def does; as a class member it
// binds to the instance like a def's function.
using Body = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames);
struct FunctionSpec {
  const char* name;
  const char* qualname;
  const char* text_signature;
  Body body;
};
py::object make_function(const FunctionSpec& spec);

// `type(name, (), {"__module__", "__qualname__", "__init__", "__repr__"})`.
py::object make_chunk_ref_class();
py::object make_chunk_node_class();

// --- selection (selection.cc) ---

// get_relevant_chunks; `allow_fast` false always takes the step-by-step path.
py::object select_relevant_chunks(PyObject* chunk_ids, PyObject* chunks, bool allow_fast);
// The entry point's form: the fast path wherever the input allows it.
inline py::object get_relevant_chunks(PyObject* chunk_ids, PyObject* chunks) {
  return select_relevant_chunks(chunk_ids, chunks, true);
}

// The per-call state that the coverage test and the walks read.
struct SelectionState {
  py::list ordered_chunks;
  py::dict depth_by_id;
};
bool is_covered_by(const SelectionState& s, PyObject* idx1, PyObject* idx2);
py::list collect_descendants(const SelectionState& s, PyObject* chunk_index);
py::list collect_ancestors(const SelectionState& s, PyObject* chunk_index);

// --- cheat sheet (cheatsheet.cc) ---

py::object generate_cheatsheet(PyObject* module, PyObject* relevant_chunks);

// One chunk read and converted for the cheat sheet.
struct NodeValues {
  py::object chunk_index;  // exact int
  py::object depth;        // exact int
  py::object content;      // str
};
std::vector<NodeValues> read_chunk_nodes(PyObject* chunk_dicts);
// build_chunk_nodes proper: ChunkNode records made by calling `node_class`.
py::list build_chunk_nodes(PyObject* chunk_dicts, PyObject* tag, PyObject* node_class);
// render_cheatsheet_blocks over any iterable of node-like objects; list of blocks.
py::list render_cheatsheet_blocks(PyObject* content_chunks);

}  // namespace vusk::lindrow
