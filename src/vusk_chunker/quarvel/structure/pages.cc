// Third stage of the merge: records cut at their page markers; page labels.
#include "common/text_format.h"
#include "quarvel/structure/constants.h"
#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

namespace {

class PageWalk {
 public:
  PageWalk(Merge& m, bool debug) : m_(m), debug_(debug) {}

  void visit(py::handle record) {
    const run::RunContext& ctx = m_.ctx;
    py::object s = m_.conv.stripped_str(get_item(record, m_.keys.text));
    if (contains(s, ctx.page_marker) && contains(s, ctx.page_marker_end)) {
      cut(record, s);
      return;
    }
    if (!label_.is_none()) set_item(record, m_.keys.page_label, label_);
    paged.append(record);
  }

  py::list paged;
  bool page_seen = false;

 private:
  // The label of a page marker of the record text `s`: from group 1 of the match that
  // `find` gives (the first marker's text searched again; a later marker's own match).
  template <class Find>
  py::object label_of(Find&& find, py::handle s) {
    py::object number = guard(
        [&] {
          py::object match = find();
          if (match.is_none()) raise_exception(text::kNoPageNumber);
          return m_.conv.to_int(match.attr("group")(1));
        },
        [&](py::handle inner) {
          return fill(text::kPageNumberError, {{"text", s}, {"error", inner}});
        });
    py::object label = fill(text::kPageLabel, {{"number", number}});
    if (debug_) m_.ctx.ns.print(fill(text::kPageLabelNotice, {{"label", label}}));
    return label;
  }

  // A page marker that matched an empty text is refused.
  void check_marker(bool empty, py::handle s) {
    if (empty) raise_exception(fill(text::kMarkerMissing, {{"text", s}}));
  }

  // A record that holds a page marker: the text before its first marker keeps the
  // record's depth and the label in force; the text after each marker, up to the
  // next, is a record one level deeper with that marker's label. The first record
  // made is the record itself, every further one a copy of its entries as they were.
  // The text after the first marker is searched on from each marker's end, never
  // copied, so a line of many markers costs time linear in its length.
  void cut(py::handle record, py::handle s) {
    const Keys& k = m_.keys;
    if (debug_) m_.ctx.ns.print(utf8(text::kPageNotice));
    py::object parts = split_at_marker(m_, s);
    if (parts.is_none()) raise_exception(fill(text::kPageMarkerNoMatch, {{"text", s}}));
    py::object marker = parts[py::int_(1)];
    check_marker(!is_true(marker), s);
    py::object label = label_of([&] { return m_.page_search()(marker); }, s);
    py::object original = steal(PyDict_New());
    if (PyDict_Merge(original.ptr(), record.ptr(), 1) < 0) throw py::error_already_set();
    bool record_used = false;
    auto target = [&]() -> py::object {
      if (!record_used) {
        record_used = true;
        return py::reinterpret_borrow<py::object>(record);
      }
      return steal(PyDict_Copy(original.ptr()));
    };

    py::object before = strip(parts[py::int_(0)]);
    if (is_true(before)) {
      if (debug_) {
        m_.ctx.ns.print(fill(text::kBeforePartNotice, {{"label", label}, {"text", before}}));
      }
      py::object out = target();
      set_item(out, k.page_label, label_);
      set_item(out, k.text, before);
      paged.append(out);
    }

    py::object deeper;  // the record's depth + 1, read once there is text after a marker
    py::object rest = parts[py::int_(2)];
    const Py_ssize_t length = py::len(rest);
    Py_ssize_t from = 0;
    for (;;) {
      py::object next = m_.page_search()(rest, py::int_(from));
      py::object next_label;
      Py_ssize_t upto = length;
      if (!next.is_none()) {
        upto = match_bound(next, "start");
        check_marker(upto == match_bound(next, "end"), s);
        next_label = label_of([&] { return next; }, s);
      }
      py::object piece = strip(steal(PySequence_GetSlice(rest.ptr(), from, upto)));
      if (is_true(piece)) {
        if (debug_) {
          m_.ctx.ns.print(fill(text::kAfterPartNotice, {{"label", label}, {"text", piece}}));
        }
        if (!deeper) deeper = m_.conv.to_int(get_item(original, k.depth)) + py::int_(1);
        py::object out = target();
        set_item(out, k.page_label, label);
        set_item(out, k.text, piece);
        set_item(out, k.depth, deeper);
        paged.append(out);
      }
      if (next.is_none()) break;
      label = next_label;
      from = match_bound(next, "end");
    }
    label_ = label;
    page_seen = true;
  }

  Merge& m_;
  bool debug_;
  py::object label_ = py::none();  // the label in force
};

}  // namespace

py::list label_pages(Merge& m, py::handle kept, bool debug) {
  PageWalk walk(m, debug);
  guard(
      [&] {
        for (py::handle record : kept) walk.visit(record);
      },
      [](py::handle inner) { return fill(text::kPageStageError, {{"error", inner}}); });
  if (walk.page_seen) m.ctx.ns.print(utf8(text::kPageSummary));
  return walk.paged;
}

}  // namespace vusk::quarvel::structure
