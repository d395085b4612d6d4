// get_relevant_chunks: the requested chunks, the descendants of the innermost requested
// chunks and every enclosing chunk, in identifier order.
//
// Two paths give the same result. Taken step by step (the coverage test for each pair of
// requested ids, a walk per id), selection is quadratic in the number of chunks. When the
// ids are the ints 0..n-1 and the depths are numbers whose comparisons are known (see
// DepthReader), one stack pass gives every chunk its parent and the end of its subtree,
// and selection is linear. Anything else takes the steps as they are, so its reads and
// errors come in their usual order. The walks use ids as positions, so a list whose ids
// are not 0..n-1 in id order is refused.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/text_format.h"
#include "lindrow/constants.h"
#include "lindrow/lindrow.h"

namespace vusk::lindrow {

namespace {

py::object get_item(PyObject* mapping, PyObject* key) {
  return steal(PyObject_GetItem(mapping, key));
}

// `a op b` in an if statement.
bool compare(PyObject* a, PyObject* b, int op) {
  return is_true(steal(PyObject_RichCompare(a, b, op)).ptr());
}

void dict_set(PyObject* dict, PyObject* key, PyObject* value) {
  if (PyObject_SetItem(dict, key, value) < 0) throw py::error_already_set();
}

py::object make_set(PyObject* iterable) { return steal(PySet_New(iterable)); }

// The first position of a walk, as range() takes it (through __index__). A value beyond
// a machine word is clamped where the walk then reads nothing; at `read_at_once` (the
// clamp on the side where the walk reads it first) it fails as list[position] would.
Py_ssize_t first_position(PyObject* value, Py_ssize_t read_at_once) {
  py::object index = steal(PyNumber_Index(value));
  Py_ssize_t position = PyNumber_AsSsize_t(index.ptr(), nullptr);
  if (position == read_at_once) {
    position = PyNumber_AsSsize_t(index.ptr(), PyExc_IndexError);
    if (position == -1 && PyErr_Occurred()) throw py::error_already_set();
  }
  return position;
}

// ordered_chunks[position]. A position below zero is refused like one past the end:
// the walks address chunks by identifier and must not wrap around to the end.
PyObject* chunk_at(PyObject* ordered, Py_ssize_t position) {
  if (position < 0 || position >= PyList_GET_SIZE(ordered)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    throw py::error_already_set();
  }
  return PyList_GET_ITEM(ordered, position);
}

// True when `value` is a plain int that fits; depths may also be bools.
bool small_int(PyObject* value, long long* out) {
  if (!PyLong_CheckExact(value) && !PyBool_Check(value)) return false;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow != 0) return false;
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  *out = v;
  return true;
}

// Integers up to this size are exact as doubles. numpy compares an integer with a float
// in double precision (np.int64(2**53 + 1) == 2.0**53), Python exactly; within this bound
// both give the order of the values.
constexpr long long kExactInDouble = 1LL << 53;

// How the linear path orders the depths, if it can.
enum class DepthOrder { kStepwise, kIntegers, kReals };

// numpy's integer base class and its float64, when numpy is loaded. A numpy number
// among the depths means numpy is in sys.modules, so it is looked up there, not imported.
struct NumpyTypes {
  PyTypeObject* integer = nullptr;
  PyTypeObject* float64 = nullptr;
  py::object module;  // keeps both alive
};

NumpyTypes numpy_types() {
  const Names& names = interned();
  NumpyTypes t;
  PyObject* modules = PyImport_GetModuleDict();
  if (!PyDict_Check(modules)) return t;
  PyObject* numpy = PyDict_GetItemWithError(modules, names.numpy);
  if (numpy == nullptr && PyErr_Occurred()) throw py::error_already_set();
  if (numpy == nullptr || !PyModule_Check(numpy)) return t;
  t.module = py::reinterpret_borrow<py::object>(numpy);
  PyObject* dict = PyModule_GetDict(numpy);
  PyObject* integer = PyDict_GetItemWithError(dict, names.numpy_integer);
  if (integer == nullptr && PyErr_Occurred()) throw py::error_already_set();
  PyObject* float64 = PyDict_GetItemWithError(dict, names.numpy_float64);
  if (float64 == nullptr && PyErr_Occurred()) throw py::error_already_set();
  if (integer != nullptr && PyType_Check(integer)) {
    t.integer = reinterpret_cast<PyTypeObject*>(integer);
  }
  if (float64 != nullptr && PyType_Check(float64)) {
    t.float64 = reinterpret_cast<PyTypeObject*>(float64);
  }
  return t;
}

// Reads the depths of a dense document, by position, as numbers that order as the
// depths' own comparisons do. Ints and bools that fit a machine word always; with
// `numbers` also floats other than NaN, numpy's integer scalars and its float64. Mixed
// with those, every integer must be within kExactInDouble: there Python's comparisons
// and numpy's all give the order of the values, and so do doubles. Anything else takes
// the step-by-step path: NaN is unordered, numpy's other floats compare at their own
// precision, and other types (subclasses too) may compare in their own way.
class DepthReader {
 public:
  DepthReader(Py_ssize_t n, bool numbers)
      : numbers_(numbers), integers_(static_cast<size_t>(n)), reals_(static_cast<size_t>(n)) {}

  void read(Py_ssize_t k, PyObject* depth) {
    if (stepwise_) return;
    long long v;
    if (small_int(depth, &v)) return set_integer(k, v);
    if (!numbers_) return set_stepwise();
    if (PyFloat_CheckExact(depth)) return set_real(k, PyFloat_AS_DOUBLE(depth));
    if (!numpy_) numpy_ = numpy_types();
    PyTypeObject* type = Py_TYPE(depth);
    if (type == numpy_->float64) {
      numpy_seen_ = true;
      return set_real(k, PyFloat_AS_DOUBLE(depth));  // a subclass of float
    }
    // numpy's own integer types are static: a heap type (a subclass made in Python, say)
    // may compare in its own way. timedelta64 derives from integer but has no __index__.
    if (numpy_->integer != nullptr && !(type->tp_flags & Py_TPFLAGS_HEAPTYPE) &&
        PyIndex_Check(depth) && PyType_IsSubtype(type, numpy_->integer)) {
      py::object value = steal(PyNumber_Index(depth));
      if (!small_int(value.ptr(), &v) || v > kExactInDouble || v < -kExactInDouble) {
        return set_stepwise();
      }
      numpy_seen_ = true;
      return set_integer(k, v);
    }
    set_stepwise();
  }

  DepthOrder order() const {
    if (stepwise_ || ((reals_seen_ || numpy_seen_) && beyond_double_)) {
      return DepthOrder::kStepwise;
    }
    return reals_seen_ ? DepthOrder::kReals : DepthOrder::kIntegers;
  }
  std::vector<long long>& integers() { return integers_; }
  std::vector<double>& reals() { return reals_; }

 private:
  void set_integer(Py_ssize_t k, long long v) {
    integers_[static_cast<size_t>(k)] = v;
    reals_[static_cast<size_t>(k)] = static_cast<double>(v);
    if (v > kExactInDouble || v < -kExactInDouble) beyond_double_ = true;
  }
  void set_real(Py_ssize_t k, double x) {
    if (std::isnan(x)) return set_stepwise();
    reals_[static_cast<size_t>(k)] = x;
    reals_seen_ = true;
  }
  void set_stepwise() { stepwise_ = true; }

  bool numbers_;
  bool stepwise_ = false;
  bool reals_seen_ = false;
  bool numpy_seen_ = false;
  bool beyond_double_ = false;  // an integer that a double may not hold exactly
  std::optional<NumpyTypes> numpy_;
  std::vector<long long> integers_;
  std::vector<double> reals_;
};

// The chunks in identifier order, with what the linear path needs.
struct Ordered {
  Py_ssize_t n = 0;
  py::list items;             // the chunks as given
  py::list keys;              // index entry of each item
  bool dense = false;         // keys are the ints 0..n-1: position k holds chunk k
  std::vector<Py_ssize_t> slot_of;  // dense: item at each position
  py::list depths;            // dense: depth entry of each item
  DepthOrder depth_order = DepthOrder::kStepwise;  // dense: how the depths are ordered
  std::vector<long long> integer_depths;           // by position, for kIntegers
  std::vector<double> real_depths;                 // by position, for kReals
  bool stepwise_ready = false;  // chunks, chunk_by_id and depth_by_id are built
  py::list chunks;            // ordered_chunks, once the step-by-step path needs it
  py::dict chunk_by_id;
  py::dict depth_by_id;

  PyObject* at(Py_ssize_t k) const {
    return stepwise_ready ? PyList_GET_ITEM(chunks.ptr(), k)
                          : PyList_GET_ITEM(items.ptr(), slot_of[static_cast<size_t>(k)]);
  }
};

// Whether `id` is the plain int k.
bool is_position(PyObject* id, Py_ssize_t k) {
  long long v;
  return PyLong_CheckExact(id) && small_int(id, &v) && v == k;
}

// The walks use identifiers as positions, so in identifier order the k-th identifier
// must be k (as `==` has it); the first one out of place is refused by name.
void require_position(PyObject* id, Py_ssize_t k, PyObject* previous, Py_ssize_t n) {
  if (is_position(id, k)) return;
  py::int_ position(k);
  if (compare(id, position.ptr(), Py_EQ)) return;
  const char* message = text::kIndexGap;
  if (k == 0) {
    message = text::kIndexNotFromZero;
  } else if (compare(id, previous, Py_EQ)) {
    message = text::kRepeatedIndex;
  }
  py::int_ last(n - 1);
  py::str error = fill(message, {{"last", last},
                                 {"index", id},
                                 {"previous", previous != nullptr ? previous : Py_None}});
  PyErr_SetObject(PyExc_ValueError, error.ptr());
  throw py::error_already_set();
}

void take_depths(Ordered& o, DepthReader& reader) {
  o.depth_order = reader.order();
  if (o.depth_order == DepthOrder::kIntegers) o.integer_depths = std::move(reader.integers());
  if (o.depth_order == DepthOrder::kReals) o.real_depths = std::move(reader.reals());
}

// Steps 1 to 3: every index entry is read before any comparison; then the depths.
Ordered order_chunks(PyObject* chunks, bool allow_fast) {
  Ordered o;
  o.items = steal<py::list>(PySequence_List(chunks));
  const Py_ssize_t n = o.n = PyList_GET_SIZE(o.items.ptr());
  const Names& names = interned();

  o.keys = steal<py::list>(PyList_New(n));
  bool dense = allow_fast;
  bool plain = true;  // every chunk a plain dict, whose reads run no code of the caller
  if (dense) {
    o.slot_of.assign(static_cast<size_t>(n), -1);
    o.depths = steal<py::list>(PyList_New(n));
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* chunk = PyList_GET_ITEM(o.items.ptr(), i);
    PyObject* key = get_item(chunk, names.key_index).release().ptr();
    PyList_SET_ITEM(o.keys.ptr(), i, key);
    if (!dense) continue;
    // A plain dict's depth is taken on the same pass, while the chunk is in the cache. It
    // runs no code of the caller and raises nothing; a missing one is read again in order.
    if (PyDict_CheckExact(chunk)) {
      PyObject* d = PyDict_GetItemWithError(chunk, names.key_depth);
      if (d == nullptr && PyErr_Occurred()) throw py::error_already_set();
      PyList_SET_ITEM(o.depths.ptr(), i, Py_XNewRef(d));
    } else {
      plain = false;
    }
    long long v;
    if (!PyLong_CheckExact(key) || !small_int(key, &v) || v < 0 || v >= n ||
        o.slot_of[static_cast<size_t>(v)] != -1) {
      dense = false;
      continue;
    }
    o.slot_of[static_cast<size_t>(v)] = i;
  }

  if (dense && plain) {
    // Distinct keys 0..n-1: the stable sort puts chunk k at position k.
    o.dense = true;
    DepthReader reader(n, true);
    for (Py_ssize_t k = 0; k < n; ++k) {
      Py_ssize_t i = o.slot_of[static_cast<size_t>(k)];
      PyObject* d = PyList_GET_ITEM(o.depths.ptr(), i);
      if (d == nullptr) {
        d = get_item(PyList_GET_ITEM(o.items.ptr(), i), names.key_depth).release().ptr();
        PyList_SET_ITEM(o.depths.ptr(), i, d);
      }
      reader.read(k, d);
    }
    take_depths(o, reader);
    return o;
  }
  o.depths = py::list();

  o.chunks = steal<py::list>(PyList_New(n));
  if (dense) {
    // Distinct int keys: the sort's comparisons run no code of the caller, and its order
    // is known.
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyObject* chunk = PyList_GET_ITEM(o.items.ptr(), o.slot_of[static_cast<size_t>(k)]);
      PyList_SET_ITEM(o.chunks.ptr(), k, Py_NewRef(chunk));
    }
  } else {
    // sorted(chunks, key=...): sorting the positions by the keys makes the very same
    // comparisons, and reads no key twice.
    py::list positions = steal<py::list>(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyList_SET_ITEM(positions.ptr(), i, steal(PyLong_FromSsize_t(i)).release().ptr());
    }
    py::dict kwargs;
    kwargs["key"] = o.keys.attr("__getitem__");
    positions.attr("sort")(**kwargs);
    for (Py_ssize_t k = 0; k < n; ++k) {
      Py_ssize_t i = PyLong_AsSsize_t(PyList_GET_ITEM(positions.ptr(), k));
      PyList_SET_ITEM(o.chunks.ptr(), k, Py_NewRef(PyList_GET_ITEM(o.items.ptr(), i)));
    }
  }
  // Mappings other than plain dicts are read as the steps read them: chunk_by_id takes
  // every chunk before depth_by_id reads the first depth. The linear path still applies
  // when what they give is a document numbered 0..n-1 with int depths.
  DepthReader reader(dense ? n : 0, false);
  py::object previous;
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* chunk = PyList_GET_ITEM(o.chunks.ptr(), k);
    py::object id = get_item(chunk, names.key_index);
    require_position(id.ptr(), k, previous.ptr(), n);
    if (dense && !is_position(id.ptr(), k)) dense = false;
    dict_set(o.chunk_by_id.ptr(), id.ptr(), chunk);
    previous = std::move(id);
  }
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* chunk = PyList_GET_ITEM(o.chunks.ptr(), k);
    py::object id = get_item(chunk, names.key_index);
    py::object depth = get_item(chunk, names.key_depth);
    dict_set(o.depth_by_id.ptr(), id.ptr(), depth.ptr());
    if (!dense) continue;
    if (!is_position(id.ptr(), k)) {
      dense = false;
    } else {
      reader.read(k, depth.ptr());
    }
  }
  o.dense = dense;
  if (dense) take_depths(o, reader);
  o.stepwise_ready = true;
  return o;
}

// The step-by-step state of a dense document, from what the single pass read.
void fill_stepwise_state(Ordered& o) {
  if (o.stepwise_ready) return;
  o.chunks = steal<py::list>(PyList_New(o.n));
  for (Py_ssize_t k = 0; k < o.n; ++k) {
    Py_ssize_t i = o.slot_of[static_cast<size_t>(k)];
    PyObject* chunk = PyList_GET_ITEM(o.items.ptr(), i);
    PyList_SET_ITEM(o.chunks.ptr(), k, Py_NewRef(chunk));
    PyObject* id = PyList_GET_ITEM(o.keys.ptr(), i);
    dict_set(o.chunk_by_id.ptr(), id, chunk);
    dict_set(o.depth_by_id.ptr(), id, PyList_GET_ITEM(o.depths.ptr(), i));
  }
  o.stepwise_ready = true;
}

// Parent and subtree end of every chunk from one stack pass.
template <class Depth>
void link_subtrees(const std::vector<Depth>& depth, std::vector<Py_ssize_t>& parent,
                   std::vector<Py_ssize_t>& end) {
  const Py_ssize_t n = static_cast<Py_ssize_t>(depth.size());
  std::vector<Py_ssize_t> stack;
  for (Py_ssize_t j = 0; j < n; ++j) {
    // A chunk's subtree ends at the first later chunk at its depth or shallower; its
    // parent is the nearest earlier chunk that is shallower.
    while (!stack.empty() && depth[stack.back()] >= depth[j]) {
      end[stack.back()] = j;
      stack.pop_back();
    }
    parent[j] = stack.empty() ? -1 : stack.back();
    stack.push_back(j);
  }
}

// The linear path.
py::list select_linear(const Ordered& o, PyObject* requested) {
  const Py_ssize_t n = o.n;
  std::vector<Py_ssize_t> parent(static_cast<size_t>(n), -1);
  std::vector<Py_ssize_t> end(static_cast<size_t>(n), n);
  if (o.depth_order == DepthOrder::kReals) {
    link_subtrees(o.real_depths, parent, end);
  } else {
    link_subtrees(o.integer_depths, parent, end);
  }

  std::vector<char> is_requested(static_cast<size_t>(n), 0);
  py::object it = steal(PyObject_GetIter(requested));
  while (PyObject* id = PyIter_Next(it.ptr())) {
    is_requested[PyLong_AsSsize_t(id)] = 1;
    Py_DECREF(id);
  }
  if (PyErr_Occurred()) throw py::error_already_set();

  std::vector<char> selected(is_requested);
  // A requested chunk whose subtree holds another requested chunk is not expanded; the
  // next requested id tells, since subtrees are runs of ids.
  Py_ssize_t next_requested = n;
  std::vector<Py_ssize_t> roots;
  for (Py_ssize_t i = n - 1; i >= 0; --i) {
    if (!is_requested[i]) continue;
    if (next_requested >= end[i]) roots.push_back(i);
    next_requested = i;
  }
  // The roots' subtrees hold no other root, so they are disjoint.
  for (Py_ssize_t root : roots) {
    for (Py_ssize_t k = root + 1; k < end[root]; ++k) selected[k] = 1;
  }
  // Ancestors: each chain is walked up to the first chunk whose chain is already marked.
  std::vector<char> chain_done(static_cast<size_t>(n), 0);
  for (Py_ssize_t s = 0; s < n; ++s) {
    if (!selected[s] || chain_done[s]) continue;
    chain_done[s] = 1;
    for (Py_ssize_t p = parent[s]; p != -1; p = parent[p]) {
      selected[p] = 1;
      if (chain_done[p]) break;
      chain_done[p] = 1;
    }
  }

  Py_ssize_t count = 0;
  for (Py_ssize_t k = 0; k < n; ++k) count += selected[k];
  py::list result = steal<py::list>(PyList_New(count));
  Py_ssize_t out = 0;
  for (Py_ssize_t k = 0; k < n; ++k) {
    if (selected[k]) PyList_SET_ITEM(result.ptr(), out++, Py_NewRef(o.at(k)));
  }
  return result;
}

bool linear_applies(const Ordered& o, PyObject* requested) {
  if (!o.dense || o.depth_order == DepthOrder::kStepwise) return false;
  const Py_ssize_t n = o.n;
  py::object it = steal(PyObject_GetIter(requested));
  bool ok = true;
  while (PyObject* id = PyIter_Next(it.ptr())) {
    long long v;
    if (!PyLong_CheckExact(id) || !small_int(id, &v) || v < 0 || v >= n) ok = false;
    Py_DECREF(id);
    if (!ok) break;
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return ok;
}

}  // namespace

bool is_covered_by(const SelectionState& s, PyObject* idx1, PyObject* idx2) {
  if (compare(idx1, idx2, Py_GE)) return false;
  PyObject* depths = s.depth_by_id.ptr();
  py::object start = get_item(depths, idx1);
  py::object target = get_item(depths, idx2);
  if (compare(start.ptr(), target.ptr(), Py_GE)) return false;
  py::int_ one(1);
  py::object first = steal(PyNumber_Add(idx1, one.ptr()));
  py::object stop = steal(PyNumber_Add(idx2, one.ptr()));
  py::object first_index = steal(PyNumber_Index(first.ptr()));
  py::object stop_index = steal(PyNumber_Index(stop.ptr()));
  if (!compare(first_index.ptr(), stop_index.ptr(), Py_LT)) return true;
  // Position lo is read first: one that fits no machine word fails as list[lo] does.
  Py_ssize_t lo = PyNumber_AsSsize_t(first_index.ptr(), PyExc_IndexError);
  if (lo == -1 && PyErr_Occurred()) throw py::error_already_set();
  Py_ssize_t hi = PyNumber_AsSsize_t(stop_index.ptr(), nullptr);
  if (hi <= lo) chunk_at(s.ordered_chunks.ptr(), lo);  // clamped: out of the list
  const Names& names = interned();
  for (Py_ssize_t p = lo; p < hi; ++p) {
    PyObject* chunk = chunk_at(s.ordered_chunks.ptr(), p);
    py::object id = get_item(chunk, names.key_index);
    py::object depth = get_item(depths, id.ptr());
    if (compare(depth.ptr(), start.ptr(), Py_LE)) return false;
  }
  return true;
}

py::list collect_descendants(const SelectionState& s, PyObject* chunk_index) {
  py::object start = get_item(s.depth_by_id.ptr(), chunk_index);
  py::list result;
  py::int_ one(1);
  py::object first = steal(PyNumber_Add(chunk_index, one.ptr()));
  const Py_ssize_t n = PyList_GET_SIZE(s.ordered_chunks.ptr());
  const Names& names = interned();
  for (Py_ssize_t p = first_position(first.ptr(), PY_SSIZE_T_MIN); p < n; ++p) {
    PyObject* chunk = chunk_at(s.ordered_chunks.ptr(), p);
    py::object id = get_item(chunk, names.key_index);
    py::object depth = get_item(chunk, names.key_depth);
    if (compare(depth.ptr(), start.ptr(), Py_LE)) break;
    if (PyList_Append(result.ptr(), id.ptr()) < 0) throw py::error_already_set();
  }
  return result;
}

py::list collect_ancestors(const SelectionState& s, PyObject* chunk_index) {
  py::list result;
  py::object threshold = get_item(s.depth_by_id.ptr(), chunk_index);
  py::int_ one(1);
  py::object first = steal(PyNumber_Subtract(chunk_index, one.ptr()));
  const Names& names = interned();
  for (Py_ssize_t p = first_position(first.ptr(), PY_SSIZE_T_MAX); p >= 0; --p) {
    PyObject* chunk = chunk_at(s.ordered_chunks.ptr(), p);
    py::object id = get_item(chunk, names.key_index);
    py::object depth = get_item(chunk, names.key_depth);
    if (compare(depth.ptr(), threshold.ptr(), Py_LT)) {
      if (PyList_Append(result.ptr(), id.ptr()) < 0) throw py::error_already_set();
      threshold = depth;
    }
  }
  if (PyList_Reverse(result.ptr()) < 0) throw py::error_already_set();
  return result;
}

py::object select_relevant_chunks(PyObject* chunk_ids, PyObject* chunks, bool allow_fast) {
  Ordered o = order_chunks(chunks, allow_fast);

  // chunk_ids is traversed once: a one-pass iterable of ids must not lose them.
  py::object requested = make_set(chunk_ids);
  if (linear_applies(o, requested.ptr())) return select_linear(o, requested.ptr());
  fill_stepwise_state(o);
  SelectionState state{o.chunks, o.depth_by_id};
  py::dict chunk_by_id = o.chunk_by_id;

  // An id leaves the expansion when it encloses another requested id.
  py::object expansion = make_set(requested.ptr());
  py::object outer = steal(PyObject_GetIter(requested.ptr()));
  while (PyObject* raw1 = PyIter_Next(outer.ptr())) {
    py::object idx1 = py::reinterpret_steal<py::object>(raw1);
    py::object inner = steal(PyObject_GetIter(requested.ptr()));
    while (PyObject* raw2 = PyIter_Next(inner.ptr())) {
      py::object idx2 = py::reinterpret_steal<py::object>(raw2);
      if (compare(idx1.ptr(), idx2.ptr(), Py_EQ)) continue;
      if (is_covered_by(state, idx1.ptr(), idx2.ptr())) {
        if (PySet_Discard(expansion.ptr(), idx1.ptr()) < 0) throw py::error_already_set();
        break;
      }
    }
    if (PyErr_Occurred()) throw py::error_already_set();
  }
  if (PyErr_Occurred()) throw py::error_already_set();

  py::object selected = make_set(requested.ptr());
  py::object roots = steal(PyObject_GetIter(expansion.ptr()));
  while (PyObject* raw = PyIter_Next(roots.ptr())) {
    py::object id = py::reinterpret_steal<py::object>(raw);
    for (py::handle d : collect_descendants(state, id.ptr())) set_add(selected.ptr(), d.ptr());
  }
  if (PyErr_Occurred()) throw py::error_already_set();

  py::list snapshot = steal<py::list>(PySequence_List(selected.ptr()));
  for (py::handle id : snapshot) {
    for (py::handle a : collect_ancestors(state, id.ptr())) set_add(selected.ptr(), a.ptr());
  }

  py::list ids = steal<py::list>(PySequence_List(selected.ptr()));
  if (PyList_Sort(ids.ptr()) < 0) throw py::error_already_set();
  py::list result;
  for (py::handle id : ids) {
    if (PyList_Append(result.ptr(), get_item(chunk_by_id.ptr(), id.ptr()).ptr()) < 0) {
      throw py::error_already_set();
    }
  }
  return result;
}

}  // namespace vusk::lindrow
