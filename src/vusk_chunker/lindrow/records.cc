// The record classes ChunkRef and ChunkNode, and the function objects of their methods.
#include <structmember.h>

#include "common/chunk_keys.h"
#include "common/entry_point.h"
#include "common/module_setup.h"
#include "common/text_format.h"
#include "lindrow/constants.h"
#include "lindrow/lindrow.h"

namespace vusk::lindrow {

namespace {

Names g_names{};

// A method made in C++ that looks and binds like a def's function: it has __module__,
// __qualname__ and a text signature, and `instance.method` is a bound method. The
// interpreter's method descriptors have no __module__ and reject other self types.
struct Function {
  PyObject_HEAD
  const FunctionSpec* spec;
  PyObject* name;
  PyObject* qualname;
  PyObject* module;
  vectorcallfunc vectorcall;
};

Function* as_function(PyObject* self) { return reinterpret_cast<Function*>(self); }

// The method's entry takes no self of its own: the instance is its first argument.
PyObject* function_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return as_function(self)->spec->body(nullptr, args, PyVectorcall_NARGS(nargsf), kwnames);
}

void function_dealloc(PyObject* self) {
  Function* f = as_function(self);
  Py_CLEAR(f->name);
  Py_CLEAR(f->qualname);
  Py_CLEAR(f->module);
  Py_TYPE(self)->tp_free(self);
}

// Like function.__get__: the function itself from the class, a bound method from an instance.
PyObject* function_get(PyObject* self, PyObject* obj, PyObject*) {
  if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
  return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

PyObject* get_doc(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* get_text_signature(PyObject* self, void*) {
  return PyUnicode_FromString(as_function(self)->spec->text_signature);
}

PyMemberDef kFunctionMembers[] = {
    {"__name__", T_OBJECT, offsetof(Function, name), READONLY, nullptr},
    {"__qualname__", T_OBJECT, offsetof(Function, qualname), READONLY, nullptr},
    {"__module__", T_OBJECT, offsetof(Function, module), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef kFunctionGetSet[] = {
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject kFunctionType = [] {
  // METHOD_DESCRIPTOR: the interpreter may call it unbound with self first, as it does
  // for a def's function. It holds only strings, so it needs no GC support.
  PyTypeObject t = function_like_type(
      "vusk_chunker.lindrow.function", sizeof(Function), offsetof(Function, vectorcall),
      function_dealloc, function_repr,
      Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE);
  t.tp_members = kFunctionMembers;
  t.tp_getset = kFunctionGetSet;
  t.tp_descr_get = function_get;
  return t;
}();

// str() of one attribute; the fields of a braced list are evaluated in order, so the
// attributes are read in the order of the text form.
py::str attribute_text(py::handle self, PyObject* attr) {
  return steal(PyObject_Str(py::getattr(self, attr).ptr()));
}

void chunk_ref_init(py::handle self, py::handle chunk_index, py::handle tag, py::handle depth) {
  const Names& n = interned();
  py::setattr(self, n.chunk_index, chunk_index);
  py::setattr(self, n.tag, tag);
  py::setattr(self, n.depth, depth);
}

py::object chunk_ref_repr(py::handle self) {
  const Names& n = interned();
  return fill(text::kChunkRefForm, {{"chunk_index", attribute_text(self, n.chunk_index)},
                                    {"tag", attribute_text(self, n.tag)},
                                    {"depth", attribute_text(self, n.depth)}});
}

void chunk_node_init(py::handle self, py::handle chunk_index, py::handle tag,
                     py::handle depth, py::handle content) {
  const Names& n = interned();
  py::setattr(self, n.chunk_index, chunk_index);
  py::setattr(self, n.tag, tag);
  py::setattr(self, n.depth, depth);
  py::setattr(self, n.content, content);
}

py::object chunk_node_repr(py::handle self) {
  const Names& n = interned();
  return fill(text::kChunkNodeForm, {{"chunk_index", attribute_text(self, n.chunk_index)},
                                     {"tag", attribute_text(self, n.tag)},
                                     {"depth", attribute_text(self, n.depth)},
                                     {"content", attribute_text(self, n.content)}});
}

constexpr auto kRefInit =
    signature("ChunkRef.__init__", "self", "chunk_index", "tag", "depth");
constexpr auto kRefRepr = signature("ChunkRef.__repr__", "self");
constexpr auto kNodeInit =
    signature("ChunkNode.__init__", "self", "chunk_index", "tag", "depth", "content");
constexpr auto kNodeRepr = signature("ChunkNode.__repr__", "self");

// A method's function object: its name, and the entry point whose signature gives the
// qualified name and the text signature.
template <auto Stage, const auto& Sig>
FunctionSpec method_spec(const char* name) {
  return {name, Sig.name, vusk::text_signature<Sig>(), &entry<Stage, Sig>};
}

const FunctionSpec kChunkRefInit = method_spec<chunk_ref_init, kRefInit>("__init__");
const FunctionSpec kChunkRefRepr = method_spec<chunk_ref_repr, kRefRepr>("__repr__");
const FunctionSpec kChunkNodeInit = method_spec<chunk_node_init, kNodeInit>("__init__");
const FunctionSpec kChunkNodeRepr = method_spec<chunk_node_repr, kNodeRepr>("__repr__");

py::object make_class(const char* name, const FunctionSpec& init, const FunctionSpec& repr) {
  py::dict ns;
  ns["__module__"] = utf8(names::kModuleName);
  ns["__qualname__"] = utf8(name);
  ns["__init__"] = make_function(init);
  ns["__repr__"] = make_function(repr);
  py::handle type_type(reinterpret_cast<PyObject*>(&PyType_Type));
  return type_type(utf8(name), py::tuple(), ns);
}

PyObject* intern(const char* text) { return PyUnicode_InternFromString(text); }

}  // namespace

const Names& interned() { return g_names; }

int init_interned() {
  if (g_names.key_text != nullptr) return 0;
  // Kept for the life of the process, like the interpreter's own interned names.
  Names n{intern(names::kChunkIndex), intern(names::kTag),   intern(names::kDepth),
          intern(names::kContent),    intern(keys::kChunkIndex), intern(keys::kDepth),
          intern(keys::kText),        intern(names::kNumpy),     intern(names::kNumpyInteger),
          intern(names::kNumpyFloat64)};
  for (PyObject* p : {n.chunk_index, n.tag, n.depth, n.content, n.key_index, n.key_depth,
                      n.key_text, n.numpy, n.numpy_integer, n.numpy_float64}) {
    if (p == nullptr) return -1;
  }
  g_names = n;
  return 0;
}

py::object make_function(const FunctionSpec& spec) {
  ready_type(kFunctionType);
  py::str name = utf8(spec.name);
  py::str qualname = utf8(spec.qualname);
  py::str module = utf8(names::kModuleName);
  Function* f = PyObject_New(Function, &kFunctionType);
  if (f == nullptr) throw py::error_already_set();
  f->spec = &spec;
  f->name = name.release().ptr();
  f->qualname = qualname.release().ptr();
  f->module = module.release().ptr();
  f->vectorcall = function_call;
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
}

py::object make_chunk_ref_class() {
  return make_class(names::kChunkRef, kChunkRefInit, kChunkRefRepr);
}

py::object make_chunk_node_class() {
  return make_class(names::kChunkNode, kChunkNodeInit, kChunkNodeRepr);
}

}  // namespace vusk::lindrow
