// The record classes ChunkRef and ChunkNode, and the function objects of their methods.
#include <structmember.h>

#include "common/chunk_keys.h"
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

PyObject* function_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  return as_function(self)->spec->body(args, PyVectorcall_NARGS(nargsf), kwnames);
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
  PyTypeObject t{};
  t.ob_base.ob_base.ob_refcnt = 1;
  t.tp_name = "vusk_chunker.lindrow.function";
  t.tp_basicsize = sizeof(Function);
  t.tp_dealloc = function_dealloc;
  t.tp_vectorcall_offset = offsetof(Function, vectorcall);
  t.tp_repr = function_repr;
  t.tp_call = PyVectorcall_Call;
  // METHOD_DESCRIPTOR: the interpreter may call it unbound with self first, as it does
  // for a def's function. It holds only strings, so it needs no GC support.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
               Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;
  t.tp_members = kFunctionMembers;
  t.tp_getset = kFunctionGetSet;
  t.tp_descr_get = function_get;
  return t;
}();

template <class Body>
PyObject* run(Body&& body) {
  return guarded([&] {
    body();
    return py::none();
  });
}

void set_attr(PyObject* self, PyObject* name, PyObject* value) {
  if (PyObject_SetAttr(self, name, value) < 0) throw py::error_already_set();
}

py::object get_attr(PyObject* self, PyObject* name) {
  PyObject* v = PyObject_GetAttr(self, name);
  if (v == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(v);
}

// The text form joins fixed pieces and str() of each attribute, read in order.
py::object text_form(PyObject* self, std::initializer_list<PyObject*> attrs,
                     std::initializer_list<const char*> pieces) {
  py::list parts;
  auto piece = pieces.begin();
  for (PyObject* attr : attrs) {
    parts.append(utf8(*piece++));
    PyObject* s = PyObject_Str(get_attr(self, attr).ptr());
    if (s == nullptr) throw py::error_already_set();
    parts.append(py::reinterpret_steal<py::object>(s));
  }
  parts.append(utf8(*piece));
  PyObject* joined = PyUnicode_Join(py::str("").ptr(), parts.ptr());
  if (joined == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(joined);
}

constexpr const char* kRefInit = "ChunkRef.__init__";
constexpr const char* kRefRepr = "ChunkRef.__repr__";
constexpr const char* kNodeInit = "ChunkNode.__init__";
constexpr const char* kNodeRepr = "ChunkNode.__repr__";

PyObject* chunk_ref_init(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return run([&] {
    PyObject* a[4];
    bind_arguments(kRefInit, args, nargs, kwnames, {"self", "chunk_index", "tag", "depth"}, 4, a);
    const Names& n = interned();
    set_attr(a[0], n.chunk_index, a[1]);
    set_attr(a[0], n.tag, a[2]);
    set_attr(a[0], n.depth, a[3]);
  });
}

PyObject* chunk_ref_repr(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* self;
    bind_arguments(kRefRepr, args, nargs, kwnames, {"self"}, 1, &self);
    const Names& n = interned();
    return text_form(self, {n.chunk_index, n.tag, n.depth},
                     {text::kRefOpen, text::kRefTag, text::kRefDepth, text::kRefClose});
  });
}

PyObject* chunk_node_init(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return run([&] {
    PyObject* a[5];
    bind_arguments(kNodeInit, args, nargs, kwnames,
                   {"self", "chunk_index", "tag", "depth", "content"}, 5, a);
    const Names& n = interned();
    set_attr(a[0], n.chunk_index, a[1]);
    set_attr(a[0], n.tag, a[2]);
    set_attr(a[0], n.depth, a[3]);
    set_attr(a[0], n.content, a[4]);
  });
}

PyObject* chunk_node_repr(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    PyObject* self;
    bind_arguments(kNodeRepr, args, nargs, kwnames, {"self"}, 1, &self);
    const Names& n = interned();
    return text_form(self, {n.chunk_index, n.tag, n.depth, n.content},
                     {text::kNodeOpen, text::kNodeTag, text::kNodeDepth, text::kNodeContent,
                      text::kNodeClose});
  });
}

const FunctionSpec kChunkRefInit = {"__init__", kRefInit, "(self, chunk_index, tag, depth)",
                                    chunk_ref_init};
const FunctionSpec kChunkRefRepr = {"__repr__", kRefRepr, "(self)", chunk_ref_repr};
const FunctionSpec kChunkNodeInit = {"__init__", kNodeInit,
                                     "(self, chunk_index, tag, depth, content)", chunk_node_init};
const FunctionSpec kChunkNodeRepr = {"__repr__", kNodeRepr, "(self)", chunk_node_repr};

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
          intern(keys::kText)};
  for (PyObject* p : {n.chunk_index, n.tag, n.depth, n.content, n.key_index, n.key_depth,
                      n.key_text}) {
    if (p == nullptr) return -1;
  }
  g_names = n;
  return 0;
}

py::object make_function(const FunctionSpec& spec) {
  if (!(kFunctionType.tp_flags & Py_TPFLAGS_READY) && PyType_Ready(&kFunctionType) < 0) {
    throw py::error_already_set();
  }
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
