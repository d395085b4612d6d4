// The plain stages, step by step on Python mappings, with Python's own int(), str(),
// comparisons and additions, so that stored values of any type behave as they would in
// Python code.
#include "quarvel/chunk_sets/stages.h"

#include <vector>

#include "common/chunk_keys.h"
#include "common/text_format.h"
#include "quarvel/chunk_sets/constants.h"
#include "quarvel/run/conversions.h"

namespace vusk::quarvel::chunk_sets {

namespace {

using run::to_int;
using run::to_str;

// mapping[key], with the mapping's own KeyError.
py::object item(py::handle mapping, py::handle key) {
  return steal(PyObject_GetItem(mapping.ptr(), key.ptr()));
}

// Python's own addition, so large token counts do not overflow and a float count stays a float in
// the total.
py::object add(py::handle a, py::handle b) { return steal(PyNumber_Add(a.ptr(), b.ptr())); }

// Calls fn(item) for every item of an iterable, as a for loop does.
template <class Fn>
void for_each(py::handle iterable, Fn&& fn) {
  // PyIter_Next hands over a new reference. Stealing it into a py::object releases the item even
  // when fn throws halfway through the loop.
  py::object it = steal(PyObject_GetIter(iterable.ptr()));
  while (PyObject* next = PyIter_Next(it.ptr())) {
    fn(py::reinterpret_steal<py::object>(next));
  }
  // PyIter_Next returns null both at the end and on an error, so only the pending error tells a
  // finished loop from a broken one.
  if (PyErr_Occurred()) throw py::error_already_set();
}

// The stage's guard: an ordinary error is printed after the stage's failure text and
// the stage answers with an empty list.
template <class Body>
py::list printing_failure(const Namespace& ns, const char* failure, Body&& body) {
  try {
    // The body's own list is lost when it throws, so the caller gets the whole result or an empty
    // list, not a part of one.
    return body();
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    ns.print(fill(failure, {{"error", error_text(e.value())}}));
    return py::list();
  }
}

// The key strings are built once per stage call and shared by its lookups, not made again for each
// record.
struct RunKeys {
  py::str start = utf8(text::kRunStart);
  py::str end = utf8(text::kRunEnd);
  py::str depth = utf8(text::kRunDepth);
  py::str tokens = utf8(text::kRunTokens);
};

py::dict make_run(const RunKeys& k, py::handle start, py::handle end, py::handle depth,
                  py::handle tokens) {
  py::dict run;
  run[k.start] = start;
  run[k.end] = end;
  run[k.depth] = depth;
  run[k.tokens] = tokens;
  return run;
}

// Expects records in descending index order and joins neighbours while the depth stays equal, each
// index is one below the last, and the total stays within the limit. With limit 100 and depth 2
// throughout, indexes 7, 6, 5 with 40, 50, 30 tokens give 90 after two records and 120 after
// three. So 6 to 7 is closed with 90 tokens and 5 becomes a run of its own.
py::list collapse_core(py::handle chunks, py::handle token_limit) {
  const RunKeys k;
  py::str index_key = utf8(text::kRecordIndex);
  py::str depth_key = utf8(text::kRecordDepth);
  py::str tokens_key = utf8(text::kRecordTokens);
  py::list out;
  std::vector<py::object> run;  // the current run, in list order

  // The first `count` records of the current run become one run record.
  auto close = [&](size_t count) {
    // Zero comes from an empty list, or from a first record that alone exceeds the limit. That
    // record stays in the run and is written out by itself later, so nothing is dropped.
    if (count == 0) return;
    py::object total = py::int_(0);
    for (size_t i = 0; i < count; ++i) total = add(total, item(run[i], tokens_key));
    // The list runs downwards, so the last record taken holds the start index and the first one
    // the end index.
    out.append(make_run(k, item(run[count - 1], index_key), item(run[0], index_key),
                        item(run[0], depth_key), total));
  };

  Py_ssize_t n = PyObject_Size(chunks.ptr());
  if (n < 0) throw py::error_already_set();
  py::object current_depth;
  // Seeded from the first record so that it does not count as a change of depth. For an empty list
  // it stays unset, and the loop has no record to compare with it.
  if (n >= 1) current_depth = to_int(item(steal(PySequence_GetItem(chunks.ptr(), 0)), depth_key));
  for_each(chunks, [&](py::object record) {
    py::object depth = to_int(item(record, depth_key));
    if (compare(depth, current_depth, Py_NE)) {
      close(run.size());
      run.assign(1, record);
      current_depth = depth;
      return;
    }
    // Only the first record finds the run empty; from then on each branch leaves at least one
    // record in it.
    if (!run.empty()) {
      // After index 7 only index 6 continues the run; a gap, a repeated index or a step upwards
      // closes it.
      py::object below = steal(PyNumber_Subtract(to_int(item(run.back(), index_key)).ptr(),
                                                 py::int_(1).ptr()));
      if (compare(to_int(item(record, index_key)), below, Py_NE)) {
        close(run.size());
        run.assign(1, record);
        return;
      }
    }
    run.push_back(record);
    py::object total = py::int_(0);
    for (const py::object& r : run) total = add(total, to_int(item(r, tokens_key)));
    if (compare(total, token_limit, Py_GT)) {
      // The newest record broke the limit, so the run is closed without it and the next run begins
      // with it.
      close(run.size() - 1);
      run.erase(run.begin(), run.end() - 1);
    }
  });
  // The loop closes a run only when a later record ends it, so the last one is still open here.
  close(run.size());
  return out;
}

// Joins a run with the one after it when the first is deeper, ends right before the second starts,
// and both fit the limit, so it reads runs in ascending index order. With limit 100, 5 to 6 at
// depth 3 with 30 tokens and 7 to 7 at depth 2 with 40 become 5 to 7 at depth 2 with 70.
py::list merge_core(py::handle collapsed_chunks, py::handle token_limit) {
  const RunKeys k;
  py::list out;
  Py_ssize_t n = PyObject_Size(collapsed_chunks.ptr());
  if (n < 0) throw py::error_already_set();
  Py_ssize_t position = 0;
  while (position < n) {
    py::object current = steal(PySequence_GetItem(collapsed_chunks.ptr(), position));
    if (position + 1 >= n) {
      out.append(current);
      position += 1;
      continue;
    }
    py::object next = steal(PySequence_GetItem(collapsed_chunks.ptr(), position + 1));
    if (!compare(to_int(item(current, k.depth)), to_int(item(next, k.depth)), Py_GT)) {
      out.append(current);
      position += 1;
      continue;
    }
    py::object next_start = to_int(item(next, k.start));
    py::object before_next = steal(PyNumber_Subtract(next_start.ptr(), py::int_(1).ptr()));
    // The limit is inclusive: two runs whose sum equals it are still joined.
    if (!compare(to_int(item(current, k.end)), before_next, Py_EQ) ||
        !compare(add(item(current, k.tokens), item(next, k.tokens)), token_limit, Py_LE)) {
      out.append(current);
      position += 1;
      continue;
    }
    out.append(make_run(k, item(current, k.start), item(next, k.end), item(next, k.depth),
                        add(item(current, k.tokens), item(next, k.tokens))));
    // Both runs are used up, and the joined one is not tried against its successor: adjoining
    // depths 3, 2, 1 give at most one pair and a single run per call.
    position += 2;
  }
  return out;
}

}  // namespace

py::dict make_chunk_token_record(const Namespace& ns, py::handle chunk,
                                 py::handle encoding_model_name) {
  py::dict record;
  record[utf8(text::kRecordIndex)] = item(chunk, utf8(vusk::keys::kChunkIndex));
  record[utf8(text::kRecordDepth)] = item(chunk, utf8(vusk::keys::kDepth));
  py::object content = item(chunk, utf8(vusk::keys::kText));
  record[utf8(text::kRecordContent)] = content;
  // The estimator sees str(content), while the record keeps the content as it was stored.
  record[utf8(text::kRecordTokens)] =
      ns.get(names::kEstimateTokens)(to_str(content), encoding_model_name);
  return record;
}

py::list collapse_chunks_under_limit(const Namespace& ns, py::handle chunks,
                                     py::handle token_limit) {
  return printing_failure(ns, text::kCollapseFailed,
                          [&] { return collapse_core(chunks, token_limit); });
}

py::list merge_collapsed_chunks(const Namespace& ns, py::handle collapsed_chunks,
                                py::handle token_limit) {
  return printing_failure(ns, text::kMergeFailed,
                          [&] { return merge_core(collapsed_chunks, token_limit); });
}

// At each level the nearest shallower run that begins before the one below it (the
// largest start index), as a chunk's parent is the nearest shallower chunk before it.
// A loop, not a call per level, so a deep outline cannot exhaust the stack.
py::list collect_enclosing_runs(const Namespace& ns, py::handle chunk, py::handle chunk_list) {
  const RunKeys k;
  py::list result;
  py::object below = py::reinterpret_borrow<py::object>(chunk);
  try {
    // Each round must find a strictly smaller depth and a strictly smaller start, so on a fixed
    // list the climb ends. From depth 3, start 9, with runs at depth 1 start 1, depth 2 start 4
    // and depth 2 start 6, it takes start 6 and then start 1, nearest first.
    while (true) {
      // With no candidates these are not read at all, so a chunk without the keys raises no error
      // against an empty list.
      py::object below_depth, below_start;  // read when first compared
      py::object best, best_start;
      for_each(chunk_list, [&](py::object candidate) {
        if (!below_depth) below_depth = to_int(item(below, k.depth));
        if (!compare(to_int(item(candidate, k.depth)), below_depth, Py_LT)) return;
        if (!below_start) below_start = to_int(item(below, k.start));
        py::object start = to_int(item(candidate, k.start));
        if (!compare(start, below_start, Py_LT)) return;
        // Strictly greater, so of two candidates with the same start the earlier in the list wins.
        if (!best || compare(start, best_start, Py_GT)) {
          best = candidate;
          best_start = start;
        }
      });
      if (!best) return result;
      result.append(best);
      below = best;
    }
  } catch (py::error_already_set& e) {
    // The chain is cut at the level whose scan failed; the levels found stay.
    if (!is_ordinary(e)) throw;
    ns.print(fill(text::kEnclosingFailed, {{"error", error_text(e.value())}}));
    return result;
  }
}

py::list expand_chunk_ranges(const Namespace& ns, py::handle chunk_structure) {
  return printing_failure(ns, text::kExpandFailed, [&] {
    const RunKeys k;
    py::object range = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyRange_Type));
    // A set, so that indexes covered by overlapping runs appear once; it has no order, hence the
    // sort below.
    py::set values;
    for_each(chunk_structure, [&](py::object run) {
      py::object start = to_int(item(run, k.start));
      py::object end = to_int(item(run, k.end));
      // A run includes its end and range() does not: 3 to 5 becomes range(3, 6). A start above the
      // end adds nothing.
      values.attr("update")(range(start, add(end, py::int_(1))));
    });
    py::list out = steal(PySequence_List(values.ptr()));
    if (PyList_Sort(out.ptr()) < 0) throw py::error_already_set();
    return out;
  });
}

// Compares each list only with those kept before it, so larger lists have to come first: {1, 2}
// after {1, 2, 3} is dropped, but before it both stay. The kept lists hold their input order.
py::list drop_subset_lists(const Namespace& ns, py::handle lists) {
  return printing_failure(ns, text::kDropFailed, [&] {
    std::vector<py::list> copies;
    for_each(lists, [&](py::object values) {
      // Sorting happens on a copy, so the caller's lists keep their order.
      py::list copy = steal(PySequence_List(values.ptr()));
      if (PyList_Sort(copy.ptr()) < 0) throw py::error_already_set();
      copies.push_back(copy);
    });
    py::list kept;
    std::vector<py::object> kept_values;
    for (const py::list& copy : copies) {
      py::object values = steal(PySet_New(copy.ptr()));
      bool held = false;
      for (const py::object& other : kept_values) {
        // Less-or-equal on sets is the subset test, so a list with the same values as a kept one
        // is dropped too.
        if (compare(values, other, Py_LE)) {
          held = true;
          break;
        }
      }
      if (held) continue;
      kept.append(copy);
      kept_values.push_back(values);
    }
    return kept;
  });
}

// The record's index goes through int() but chunk_index is compared as given, so the text "3" does
// not find record 3. The first match wins, and later records are not read.
py::object get_chunk_text_by_index(py::handle chunk_index, py::handle chunks) {
  py::str index_key = utf8(text::kRecordIndex);
  py::str content_key = utf8(text::kRecordContent);
  py::object it = steal(PyObject_GetIter(chunks.ptr()));
  while (PyObject* next = PyIter_Next(it.ptr())) {
    py::object record = py::reinterpret_steal<py::object>(next);
    if (compare(to_int(item(record, index_key)), chunk_index, Py_EQ)) {
      return to_str(item(record, content_key));
    }
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return utf8("");
}

}  // namespace vusk::quarvel::chunk_sets
