// Second stage of the merge: records cut at image markers, the stand-alone marker and
// the end of an image section; image labels. Also the cut at a page marker.
#include <optional>

#include "common/text_format.h"
#include "quarvel/structure/constants.h"
#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

namespace {

// The walk over the pieces: marker pieces are dropped, the image whose marker came
// last labels every text piece up to the end of its section.
class MarkerWalk {
 public:
  MarkerWalk(Merge& m, bool debug) : m_(m), debug_(debug) {}

  void visit(py::handle piece) {
    const run::RunContext& ctx = m_.ctx;
    py::object s = m_.conv.stripped_str(get_item(piece, m_.keys.text));
    if (contains(s, ctx.image_marker) && contains(s, ctx.image_marker_end)) {
      if (debug_) ctx.ns.print(utf8(text::kImageNotice));
      py::object number = guard(
          [&] {
            py::object match = m_.image_search()(s);
            if (match.is_none()) raise_exception(text::kNoImageNumber);
            return m_.conv.to_int(match.attr("group")(1));
          },
          [&](py::handle inner) {
            return fill(text::kImageNumberError, {{"text", s}, {"error", inner}});
          });
      label_ = fill(text::kImageLabel, {{"number", number}});
      marker_seen = true;
      return;
    }
    if (contains(s, ctx.standalone_marker)) {
      if (!s.equal(ctx.standalone_marker)) raise_exception(text::kStandaloneMessage);
      if (debug_) ctx.ns.print(utf8(text::kStandaloneNotice));
      marker_seen = true;
      return;
    }
    if (contains(s, ctx.image_section_end)) {
      if (!s.equal(ctx.image_section_end)) raise_exception(text::kSectionEndMessage);
      if (debug_) ctx.ns.print(utf8(text::kSectionEndNotice));
      label_ = py::none();
      marker_seen = true;
      return;
    }
    if (!label_.is_none()) set_item(piece, m_.keys.image_label, label_);
    kept.append(piece);
  }

  py::list kept;
  bool marker_seen = false;

 private:
  Merge& m_;
  bool debug_;
  py::object label_ = py::none();
};

}  // namespace

py::list split_image_markers(Merge& m, py::handle merged, bool debug) {
  const Keys& k = m.keys;
  m.ctx.ns.print(fill(text::kMergedCount, {{"count", py::int_(py::len(merged))}}));
  // Compiled outside the walk's guard: a pattern that does not compile fails as it is.
  py::handle split = m.marker_split();
  MarkerWalk walk(m, debug);
  // One pass: each record is split and its pieces walked at once. An error of the walk
  // waits until every record is split, so a record that cannot be split still fails
  // first, as it would if all splitting came before the walk (only the notices of the
  // pieces walked so far are printed before it).
  std::optional<py::error_already_set> walk_error;
  for (py::handle record : merged) {
    py::object text = get_item(record, k.node_text);
    py::object indent = get_item(record, k.node_indent);
    py::object table_label = get_optional(record, k.table_label);
    py::object parts = split(text);
    for (py::handle part : parts) {
      if (part.is_none() || is_blank(part)) continue;
      py::dict piece;
      set_item(piece, k.text, part);
      set_item(piece, k.depth, indent);
      if (!table_label.is_none()) set_item(piece, k.table_label, table_label);
      if (walk_error) continue;
      try {
        guard([&] { walk.visit(piece); },
              [](py::handle inner) { return fill(text::kMarkerStageError, {{"error", inner}}); });
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        walk_error = std::move(e);
      }
    }
  }
  if (walk_error) throw *walk_error;
  if (walk.marker_seen) m.ctx.ns.print(utf8(text::kMarkerSummary));
  return walk.kept;
}

py::object split_at_marker(Merge& m, py::handle content) {
  return guard(
      [&]() -> py::object {
        py::object match = m.page_search()(content);
        if (match.is_none()) return py::none();
        const Py_ssize_t start = match_bound(match, "start");
        const Py_ssize_t end = match_bound(match, "end");
        return py::make_tuple(steal(PySequence_GetSlice(content.ptr(), 0, start)),
                              match.attr("group")(0),
                              steal(PySequence_GetSlice(content.ptr(), end, PY_SSIZE_T_MAX)));
      },
      [](py::handle inner) { return fill(text::kSplitError, {{"error", inner}}); });
}

}  // namespace vusk::quarvel::structure
