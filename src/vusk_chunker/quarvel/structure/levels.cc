// Last stage of the merge: dense levels, one root, the heads of table and image
// groups, chunk indexes.
#include <algorithm>
#include <optional>
#include <vector>

#include "common/text_format.h"
#include "quarvel/structure/constants.h"
#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

namespace {

// Dense levels of the raw depths: the smallest gets 0, the next larger 1, and so on.
std::vector<Py_ssize_t> dense_levels(const std::vector<py::object>& raw) {
  const size_t n = raw.size();
  std::vector<Py_ssize_t> levels(n);
  std::vector<long long> values(n);
  bool machine_ints = true;
  for (size_t i = 0; i < n && machine_ints; ++i) {
    if (!PyLong_CheckExact(raw[i].ptr())) {
      machine_ints = false;
      break;
    }
    int overflow = 0;
    values[i] = PyLong_AsLongLongAndOverflow(raw[i].ptr(), &overflow);
    if (values[i] == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0) machine_ints = false;
  }
  if (machine_ints) {
    std::vector<long long> distinct(values);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (size_t i = 0; i < n; ++i) {
      levels[i] = std::lower_bound(distinct.begin(), distinct.end(), values[i]) - distinct.begin();
    }
    return levels;
  }
  // Anything else as sorted(set(raw)) numbers it.
  py::set distinct;
  for (const py::object& value : raw) set_add(distinct, value);
  py::list sorted = steal(PySequence_List(distinct.ptr()));
  if (PyList_Sort(sorted.ptr()) < 0) throw py::error_already_set();
  py::dict level_of;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(sorted.ptr()); ++i) {
    set_item(level_of, PyList_GET_ITEM(sorted.ptr(), i), py::int_(i));
  }
  for (size_t i = 0; i < n; ++i) {
    levels[i] = py::cast<Py_ssize_t>(get_item(level_of, raw[i]));
  }
  return levels;
}

// True for a chunk that carries `key` and whose value was seen before; records the value.
bool seen_before(py::handle chunk, py::handle key, py::set& seen) {
  if (!contains(chunk, key)) return false;
  py::object value = get_item(chunk, key);
  const int found = PySet_Contains(seen.ptr(), value.ptr());
  if (found < 0) throw py::error_already_set();
  if (found == 1) return true;
  if (PySet_Add(seen.ptr(), value.ptr()) < 0) throw py::error_already_set();
  return false;
}

py::str level_error(py::handle inner) {
  return fill(text::kLevelStageError, {{"error", inner}});
}

}  // namespace

py::object number_chunks(Merge& m, py::handle chunks) {
  const Keys& k = m.keys;
  std::vector<py::object> items;
  for (py::handle chunk : chunks) items.push_back(py::reinterpret_borrow<py::object>(chunk));
  const size_t n = items.size();

  // Dense levels and the single root, under the stage's guard.
  std::vector<Py_ssize_t> levels;
  bool shift = false;
  guard(
      [&] {
        std::vector<py::object> raw(n);
        for (size_t i = 0; i < n; ++i) raw[i] = m.conv.to_int(get_item(items[i], k.depth));
        levels = dense_levels(raw);
        // Two or more chunks at level 0: all but the first go one level down.
        shift = std::count(levels.begin(), levels.end(), 0) > 1;
      },
      level_error);

  // One pass writes each chunk's final depth: its level, one more below a shared root,
  // one more in each group (table, image) whose first chunk came earlier. The group
  // passes and the numbering run one after the other over the whole list, so an error
  // of a later one waits until the earlier ones have seen every chunk.
  py::set tables_seen;
  py::set images_seen;
  std::optional<py::error_already_set> image_error;
  std::optional<py::error_already_set> index_error;
  for (size_t i = 0; i < n; ++i) {
    py::handle chunk = items[i];
    Py_ssize_t depth = levels[i] + ((shift && i > 0) ? 1 : 0);
    if (seen_before(chunk, k.table_label, tables_seen)) ++depth;
    if (!image_error) {
      try {
        if (seen_before(chunk, k.image_label, images_seen)) ++depth;
      } catch (py::error_already_set& e) {
        if (!is_ordinary(e)) throw;
        image_error = std::move(e);
      }
    }
    guard([&] { set_item(chunk, k.depth, steal(PyLong_FromSsize_t(depth))); }, level_error);
    if (image_error || index_error) continue;
    try {
      if (!is_blank(m.conv.to_str(get_item(chunk, k.text)))) {
        set_item(chunk, k.chunk_index, steal(PyLong_FromSize_t(i)));
      }
    } catch (py::error_already_set& e) {
      if (!is_ordinary(e)) throw;
      index_error = std::move(e);
    }
  }
  if (image_error) throw *image_error;
  if (index_error) throw *index_error;

  m.ctx.ns.print(fill(text::kLevelSummary, {{"count", py::int_(n)}}));
  return py::reinterpret_borrow<py::object>(chunks);
}

}  // namespace vusk::quarvel::structure
