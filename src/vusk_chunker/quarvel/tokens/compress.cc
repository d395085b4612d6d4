// compress_text: shortens an indented outline, one indentation level per cycle,
// until its estimate fits the budget or the levels run out.
#include <algorithm>
#include <optional>
#include <vector>

#include "quarvel/tokens/stages.h"

namespace vusk::quarvel::tokens {

namespace {

// Read at the start of every call; nothing outside a call can change them.
struct Settings {
  long edge_lines;
  long token_budget;
  long head_segments;
  long tail_segments;
};

constexpr Settings kSettings = {text::kEdgeLines, text::kTokenBudget, text::kHeadSegments,
                                text::kTailSegments};

// One line of the working list with its indentation width (what lstrip takes away).
struct Line {
  py::object text;
  py::object stripped;  // without its leading whitespace
  Py_ssize_t width;
};

Line make_line(py::object text) {
  py::object stripped = text.attr("lstrip")();
  Py_ssize_t full = PyObject_Size(text.ptr());
  Py_ssize_t rest = PyObject_Size(stripped.ptr());
  if (full < 0 || rest < 0) throw py::error_already_set();
  return Line{std::move(text), std::move(stripped), full - rest};
}

py::object indentation(Py_ssize_t width) {
  return steal(PySequence_Repeat(cached_text<text::kSpace>().ptr(), width));
}

py::object join(py::handle separator, py::handle items) {
  return steal(PyUnicode_Join(separator.ptr(), items.ptr()));
}

py::object joined(const std::vector<Line>& lines) {
  py::list items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    PyList_SET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i), lines[i].text.inc_ref().ptr());
  }
  return join(cached_text<text::kLineFeed>(), items);
}

bool fits(const Namespace& ns, py::handle text, py::handle model_name) {
  py::object estimate = ns.get(names::kEstimateTokens)(text, model_name);
  py::int_ budget(kSettings.token_budget);
  return estimate <= budget;
}

// The text last estimated in a call, which did not fit (a text that fits ends the call).
// A cycle that leaves every line as it was gives that text again; its estimate would
// be the same, and on a long text it is the whole cost of the cycle.
class UnfitText {
 public:
  void note(py::handle text) {
    text_ = PyUnicode_CheckExact(text.ptr()) ? py::reinterpret_borrow<py::object>(text)
                                             : py::object();
  }
  bool is(py::handle text) const {
    if (!text_ || !PyUnicode_CheckExact(text.ptr())) return false;
    if (text.is(text_)) return true;
    const int order = PyUnicode_Compare(text_.ptr(), text.ptr());
    if (order == -1 && PyErr_Occurred()) throw py::error_already_set();
    return order == 0;
  }

 private:
  py::object text_;
};

bool fits_unless_known(const Namespace& ns, py::handle text, py::handle model_name,
                       UnfitText& unfit) {
  if (unfit.is(text)) return false;
  if (fits(ns, text, model_name)) return true;
  unfit.note(text);
  return false;
}

bool is_gap_marker(const Line& line) {
  return py_equal(line.text.attr("strip")(), cached_text<text::kGapMarker>());
}

// The segments of each line text met in this call. Segmentation depends on the text
// alone, and a line that a pass leaves as it is comes back in every later pass.
class SegmentMemo {
 public:
  explicit SegmentMemo(const Namespace& ns) : patterns_(ns) {}
  py::list segments_of(py::handle stripped) {
    PyObject* known = PyDict_GetItemWithError(memo_.ptr(), stripped.ptr());
    if (known != nullptr) return py::reinterpret_borrow<py::list>(known);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::list made = split_text_segments(stripped, patterns_);
    if (PyDict_SetItem(memo_.ptr(), stripped.ptr(), made.ptr()) < 0) throw py::error_already_set();
    return made;
  }

 private:
  py::dict memo_;
  SegmentPatterns patterns_;
};

// Keeps the first `head` and the last `tail` segments of a long line, with the
// in-line gap between them; a line whose cuts meet or cross stays as it is.
Line shorten(const Line& line, Py_ssize_t head, Py_ssize_t tail, SegmentMemo& memo) {
  // Only read below: a list from the memo may serve several lines.
  py::list segments = memo.segments_of(line.stripped);
  const Py_ssize_t count = PyList_GET_SIZE(segments.ptr());
  const Py_ssize_t c = sentence_cut(segments, head, /*forward=*/true);
  const Py_ssize_t d = sentence_cut(segments, count - tail, /*forward=*/false);
  if (!(c + (count - d) < count)) return line;

  py::object kept_head = join(cached_text<text::kSpace>(), steal(PyList_GetSlice(segments.ptr(), 0, c))).attr("rstrip")();
  py::object kept_tail =
      join(cached_text<text::kSpace>(), steal(PyList_GetSlice(segments.ptr(), d, count))).attr("lstrip")();
  return make_line(indentation(line.width) + kept_head + cached_text<text::kInlineGapText>() + kept_tail);
}

std::optional<Py_ssize_t> span_field(py::handle record, py::handle key) {
  PyObject* value = PyDict_GetItemWithError(record.ptr(), key.ptr());
  if (value == nullptr) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nullopt;
  }
  return py::reinterpret_borrow<py::object>(value).cast<Py_ssize_t>();
}

// The deepest level at or above `level`, on its steps of four, that some line has;
// -1 when none has.
Py_ssize_t next_level_with_lines(const std::vector<Line>& lines, Py_ssize_t level) {
  Py_ssize_t found = -1;
  for (const Line& line : lines) {
    if (line.width <= level && (level - line.width) % text::kLevelStep == 0) {
      found = std::max(found, line.width);
    }
  }
  return found;
}

// Whether the removal pass at `level` deletes a line: a middle line of that width that
// is neither the first nor the last line of the width over the whole text.
bool removes_a_line(const std::vector<Line>& lines, Py_ssize_t level, Py_ssize_t edge_lines) {
  const Py_ssize_t n = static_cast<Py_ssize_t>(lines.size());
  Py_ssize_t first = -1;
  Py_ssize_t last = -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (lines[i].width != level) continue;
    if (first < 0) first = i;
    last = i;
  }
  for (Py_ssize_t i = std::max(first + 1, edge_lines); i < std::min(last, n - edge_lines); ++i) {
    if (lines[i].width == level) return true;
  }
  return false;
}

}  // namespace

py::object compress_text(const Namespace& ns, py::handle uncompressed_text, py::handle encoding_model_name) {
  if (!is_true(uncompressed_text)) return py::str("");

  const Settings settings = kSettings;
  UnfitText unfit;
  if (fits_unless_known(ns, uncompressed_text, encoding_model_name, unfit)) {
    return py::reinterpret_borrow<py::object>(uncompressed_text);
  }

  py::object untabbed = uncompressed_text.attr("replace")(cached_text<text::kTab>(), cached_text<text::kTabReplacement>());
  std::vector<Line> lines;
  for (py::handle piece : untabbed.attr("split")(cached_text<text::kLineFeed>())) {
    lines.push_back(make_line(py::reinterpret_borrow<py::object>(piece)));
  }

  Py_ssize_t level = 0;
  for (const Line& line : lines) level = std::max(level, line.width);
  Py_ssize_t head_limit = settings.head_segments;
  Py_ssize_t tail_limit = settings.tail_segments;
  SegmentMemo memo(ns);

  // The last cycle changed no line and this one cuts with the same limits, so its
  // shortening pass would give every line back as it is, to the text already estimated.
  bool settled = false;
  while (level >= 0) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(lines.size());
    bool changed = false;
    py::object whole;
    if (!settled) {
      // Shortening pass: edge lines keep 10 and 10 segments in every cycle.
      std::vector<Line> shortened;
      shortened.reserve(lines.size());
      for (Py_ssize_t i = 0; i < n; ++i) {
        const bool middle = settings.edge_lines <= i && i < n - settings.edge_lines;
        shortened.push_back(shorten(lines[i], middle ? head_limit : text::kEdgeLineLimit,
                                    middle ? tail_limit : text::kEdgeLineLimit, memo));
        // A line cut before comes back as an equal text at the limits' floor.
        const py::object& made = shortened.back().text;
        changed = changed || (!made.is(lines[i].text) && !py_equal(made, lines[i].text));
      }
      lines = std::move(shortened);
      whole = joined(lines);
      if (fits_unless_known(ns, whole, encoding_model_name, unfit)) return whole.attr("strip")();
    }
    bool latest_fits = false;

    // A removal pass that deletes no line leaves the text as it is.
    if (level > 0 && removes_a_line(lines, level, settings.edge_lines)) {
      // First and last line of each width, over the whole text.
      py::object spans = ns.get(names::kDefaultdict)(ns.get(names::kDict));
      for (Py_ssize_t i = 0; i < n; ++i) {
        py::object record = spans[py::int_(lines[i].width)];
        py::int_ index(i);
        record[cached_text<text::kLastKey>()] = index;
        if (!record.contains(cached_text<text::kFirstKey>())) record[cached_text<text::kFirstKey>()] = index;
      }

      py::object record = spans[py::int_(level)];
      const std::optional<Py_ssize_t> first = span_field(record, cached_text<text::kFirstKey>());
      const std::optional<Py_ssize_t> last = span_field(record, cached_text<text::kLastKey>());
      std::vector<Line> kept;
      std::vector<bool> kept_is_gap;
      for (Py_ssize_t i = 0; i < n; ++i) {
        const Line& line = lines[i];
        if (i < settings.edge_lines || i >= n - settings.edge_lines || line.width != level ||
            (first && i == *first) || (last && i == *last)) {
          kept_is_gap.push_back(is_gap_marker(line));
          kept.push_back(line);
          continue;
        }
        changed = true;
        // A run of deleted lines, and deeper gaps right before it, become one marker.
        while (!kept.empty() && kept_is_gap.back() && kept.back().width >= line.width) {
          kept.pop_back();
          kept_is_gap.pop_back();
        }
        kept.push_back(make_line(indentation(line.width) + cached_text<text::kGapMarker>()));
        kept_is_gap.push_back(true);
      }
      lines = std::move(kept);
      whole = joined(lines);
      latest_fits = fits_unless_known(ns, whole, encoding_model_name, unfit);
    }

    if (latest_fits) return whole.attr("strip")();
    level -= text::kLevelStep;
    const Py_ssize_t next_head = std::max(head_limit - text::kSegmentStep, text::kSegmentFloor);
    const Py_ssize_t next_tail = std::max(tail_limit - text::kSegmentStep, text::kSegmentFloor);
    // With the same lines and the same limits, the next cycle repeats this one, and so
    // does every cycle whose level no line has: one line indented 16,000 spaces would
    // cost 4,000 of them, each estimating the whole text.
    settled = !changed && next_head == head_limit && next_tail == tail_limit;
    if (settled) level = next_level_with_lines(lines, level);
    head_limit = next_head;
    tail_limit = next_tail;
  }
  return joined(lines).attr("strip")();
}

}  // namespace vusk::quarvel::tokens
