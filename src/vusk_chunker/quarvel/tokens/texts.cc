/*
 * Builds a table of interned Python strings from the text constants on first use, and supplies the
 * equality test the stages share. Both use the Python C API, so the caller must hold the GIL.
 */
#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::tokens {

namespace {

py::handle interned(const char* text) {
  py::str s = utf8(text);
  // Ownership moves to raw because interning may replace it with an equal string that already
  // exists and drop the one passed in; s would then point at a released object.
  PyObject* raw = s.release().ptr();
  PyUnicode_InternInPlace(&raw);
  return raw;  // deliberately never released: the texts outlive every call
}

}  // namespace

const Texts& texts() {
  // Built on the first call; a failure leaves nothing cached and raises.
  static const Texts* made = nullptr;
  if (made != nullptr) return *made;
  // Values reach the members of Texts by position and are all handles, so a swapped pair would
  // still compile. Keep this order in step with the declaration.
  auto* t = new Texts{
      interned(text::kFineTunePrefix1), interned(text::kFineTunePrefix2),
      interned(text::kFineTunePrefix3), interned(text::kBaseModelPattern),
      interned(text::kFallbackEncodingName), interned(text::kDefaultEncodingName),
      interned(text::kNoEncodingLead), interned(text::kNoEncodingClose),
      interned(text::kEstimateWarning), interned(text::kEncodeWarning), interned(""),
      interned(text::kPrimaryPattern), interned(text::kSecondaryPattern),
      interned(text::kGapPiecePattern), interned(text::kTailPiecePattern),
      interned(text::kFullStop), interned(text::kForwardDirection),
      interned(text::kBackwardDirection),
      interned(text::kTab), interned(text::kTabReplacement), interned(text::kInlineGapText),
      interned(text::kGapMarker), interned(text::kLineFeed), interned(text::kSpace),
      interned(text::kFirstKey), interned(text::kLastKey),
  };
  made = t;
  return *made;
}

bool py_equal(py::handle a, py::handle b) {
  // Unlike PyObject_RichCompareBool, this has no identity shortcut, so a NaN compared with itself
  // is unequal, as in Python.
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
  if (r == nullptr) throw py::error_already_set();
  py::object result = py::reinterpret_steal<py::object>(r);
  return is_true(result);
}

}  // namespace vusk::quarvel::tokens
