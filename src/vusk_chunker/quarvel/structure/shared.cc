// What the stages share: str operations, the conversions, the keys, the patterns of
// one merge, and the wrapping error.
#include "common/chunk_keys.h"
#include "common/text_format.h"
#include "quarvel/run/names.h"
#include "quarvel/structure/constants.h"
#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

namespace {

// Equal texts give the same string object, so dict lookups with these keys can match by pointer
// before comparing characters.
py::object interned(const char* text) { return steal(PyUnicode_InternFromString(text)); }

}  // namespace

py::object call_method(py::handle target, const MethodName& name) {
  return steal(PyObject_CallMethodNoArgs(target.ptr(), name.get()));
}

// The result is borrowed: the object keeps the only reference it owns and never releases it. If
// interning fails, name_ stays null and the next call tries again. The caller must hold the GIL.
PyObject* MethodName::get() const {
  // Interned once and kept for the life of the process, as CPython's own _Py_ID names are.
  if (name_ == nullptr) {
    name_ = PyUnicode_InternFromString(text_);
    if (name_ == nullptr) throw py::error_already_set();
  }
  return name_;
}

// The constexpr constructor only stores the text, so these globals need no running interpreter
// when the program loads.
const MethodName kStrip("strip");
const MethodName kLstrip("lstrip");

py::object strip(py::handle text) { return call_method(text, kStrip); }

// None has no strip method, so callers test for it first, as split_image_markers does with the
// parts of a split.
bool is_blank(py::handle text) {
  py::object stripped = strip(text);
  if (PyUnicode_Check(stripped.ptr())) return PyUnicode_GET_LENGTH(stripped.ptr()) == 0;
  return !is_true(stripped);
}

bool contains(py::handle text, py::handle part) {
  const int found = PySequence_Contains(text.ptr(), part.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object get_item(py::handle mapping, py::handle key) {
  return steal(PyObject_GetItem(mapping.ptr(), key.ptr()));
}

void set_item(py::handle mapping, py::handle key, py::handle value) {
  if (PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

py::object get_optional(py::handle mapping, py::handle key) {
  if (PyDict_CheckExact(mapping.ptr())) {
    // The lookup returns null both for an absent key and for a failure such as an unhashable key;
    // only the error indicator tells them apart. A found value is borrowed, so it gets its own
    // reference before it is returned.
    PyObject* found = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
    if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return found ? py::reinterpret_borrow<py::object>(found) : py::none();
  }
  return mapping.attr("get")(key);
}

Py_ssize_t match_bound(py::handle match, const char* which) {
  py::object at = steal(PyObject_CallMethod(match.ptr(), which, nullptr));
  Py_ssize_t value = PyLong_AsSsize_t(at.ptr());
  // -1 is also an integer that converts normally, so it counts as a failure only when an error is
  // set.
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

Conversions::Conversions(const Namespace& ns)
    : int_(ns.get(names::kInt)), str_(ns.get(names::kStr)) {}

// Text is read in base 10, so captured "007" and "7" both become 7 and name the same table in
// insert_tables. A bool is not an exact int and is converted, True to 1.
py::object Conversions::to_int(py::handle value) const {
  if (int_.ptr() == reinterpret_cast<PyObject*>(&PyLong_Type)) {
    // int(x) of an exact int is x itself.
    if (PyLong_CheckExact(value.ptr())) return py::reinterpret_borrow<py::object>(value);
    return steal(PyNumber_Long(value.ptr()));
  }
  return int_(value);
}

// Any object is accepted: None becomes the text "None", so stripped_str does not fail on it.
py::object Conversions::to_str(py::handle value) const {
  if (str_.ptr() == reinterpret_cast<PyObject*>(&PyUnicode_Type)) {
    if (PyUnicode_CheckExact(value.ptr())) return py::reinterpret_borrow<py::object>(value);
    return steal(PyObject_Str(value.ptr()));
  }
  return str_(value);
}

Keys::Keys()
    : node_text(interned(text::kNodeText)),
      node_indent(interned(text::kNodeIndent)),
      table_node_text(interned(text::kTableNodeText)),
      table_node_level(interned(text::kTableNodeLevel)),
      text(interned(vusk::keys::kText)),
      depth(interned(vusk::keys::kDepth)),
      chunk_index(interned(vusk::keys::kChunkIndex)),
      table_label(interned(vusk::keys::kTableLabel)),
      image_label(interned(vusk::keys::kImageLabel)),
      page_label(interned(vusk::keys::kPageLabel)) {}

// The context is held by reference and must outlive the merge.
Merge::Merge(const run::RunContext& context) : ctx(context), conv(context.ns) {}

// The bound method returned keeps its compiled pattern alive. A bad pattern raises here, at first
// use, inside whichever guard the caller has open.
py::object Merge::compiled(py::handle pattern, const char* method) {
  return ctx.ns.get(names::kRe).attr("compile")(pattern).attr(method);
}

// The handle is borrowed from the member and is valid only while this Merge lives.
py::handle Merge::table_finditer() {
  if (!table_finditer_) table_finditer_ = compiled(ctx.table_marker_pattern, "finditer");
  return table_finditer_;
}

py::handle Merge::marker_split() {
  if (!marker_split_) {
    // re.split also returns the text of capturing groups, with None for a group that took no part
    // in a match.
    py::str pattern = fill(text::kMarkerSplitPattern, {{"image", ctx.image_split_pattern},
                                                      {"standalone", ctx.standalone_marker},
                                                      {"section_end", ctx.image_section_end}});
    marker_split_ = compiled(pattern, "split");
  }
  return marker_split_;
}

py::handle Merge::image_search() {
  if (!image_search_) image_search_ = compiled(ctx.image_marker_pattern, "search");
  return image_search_;
}

// The bound search also takes a start offset, which PageWalk::cut uses to move through one string;
// the match bounds still count from the start of that string.
py::handle Merge::page_search() {
  if (!page_search_) page_search_ = compiled(ctx.page_marker_pattern, "search");
  return page_search_;
}

}  // namespace vusk::quarvel::structure
