// assemble_chunk_sets: the chunk list cut into runs under a falling budget, each run
// with the runs above it turned into one chunk set.
//
// The driver works on arrays rather than on the record mappings the plain stages take:
// every chunk is estimated once and then stands as (index, depth, tokens, text) at its
// position in ascending index order, and a run is a range of those positions. A pass
// of the budget loop is then one greedy walk (collapse, with a running sum), one walk
// over the runs (merge) and one sweep for the parents of all runs, all linear.
//
// Passes are skipped where they cannot change anything: a lower budget changes the
// runs only when it falls below a total that passed a size test in the pass before
// (a test that failed keeps failing), so the budgets in between give the same runs and
// the same failing totals. The largest total is not monotone in the budget, so no
// search over budgets is made: the passes left are the ones the loop would make.
#include "quarvel/chunk_sets/chunk_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/chunk_keys.h"
#include "common/text_format.h"
#include "quarvel/chunk_sets/constants.h"
#include "quarvel/chunk_sets/stages.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"

namespace vusk::quarvel::chunk_sets {

namespace {

using i64 = long long;

// int(value) as a C++ integer; a value beyond 64 bits is an OverflowError.
i64 as_i64(py::handle value) {
  py::object number = run::to_int(value);
  i64 v = PyLong_AsLongLong(number.ptr());
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// b == a + 1 and b > a + 1, written so that neither can overflow.
bool one_above(i64 a, i64 b) { return a < b && a == b - 1; }
bool more_than_one_above(i64 a, i64 b) { return a < b && a < b - 1; }

py::object item(py::handle mapping, py::handle key) {
  return steal(PyObject_GetItem(mapping.ptr(), key.ptr()));
}

// The chunks, one entry per position in ascending chunk-index order.
struct Chunks {
  std::vector<i64> index, depth, tokens;
  std::vector<py::object> text;  // str() of the chunk's text
  std::vector<int> order;        // positions in walking order: deeper first, higher index first
};

// A run of chunks: the positions from start to end, both included.
struct Run {
  int start, end;
  i64 depth, tokens;
};

// One pass of the budget loop.
struct Pass {
  std::vector<Run> runs;
  std::vector<int> parent;  // the run directly above each run, -1 for none
  bool any_passed = false;  // did a size test pass ...
  i64 passed_max = 0;       // ... and the largest total that passed one
  i64 largest_total = 0;

  void passed(i64 total) {
    if (!any_passed || total > passed_max) passed_max = total;
    any_passed = true;
  }
};

class PassMaker {
 public:
  explicit PassMaker(const Chunks& c) : c_(c), run_at_(c.index.size(), -1) {}

  void make(i64 budget, Pass& pass) {
    pass.any_passed = false;
    pass.passed_max = 0;
    collapse(budget, pass);
    merge(budget, pass);
    find_parents(pass);
  }

 private:
  // Consecutive chunks of one depth, each one index below the one before, while their
  // total stays within the budget (a chunk above the budget stands alone).
  void collapse(i64 budget, Pass& pass) {
    collapsed_.clear();
    int first = -1, last = -1;
    i64 sum = 0, run_depth = c_.depth[c_.order[0]];
    auto close = [&] {
      if (first >= 0) collapsed_.push_back(Run{last, first, run_depth, sum});
    };
    auto begin = [&](int p) {
      first = last = p;
      sum = c_.tokens[p];
    };
    for (int p : c_.order) {
      if (c_.depth[p] != run_depth) {
        close();
        begin(p);
        run_depth = c_.depth[p];
        continue;
      }
      if (first < 0) {  // the very first chunk: its size test changes nothing
        begin(p);
        continue;
      }
      if (!one_above(c_.index[p], c_.index[last])) {
        close();
        begin(p);
        continue;
      }
      const i64 total = sum + c_.tokens[p];
      if (total > budget) {
        close();
        begin(p);
      } else {
        pass.passed(total);
        last = p;
        sum = total;
      }
    }
    close();
  }

  // A deeper run joins the shallower run right after it while both fit the budget.
  void merge(i64 budget, Pass& pass) {
    std::vector<Run>& out = pass.runs;
    out.clear();
    const size_t n = collapsed_.size();
    size_t i = 0;
    while (i < n) {
      const Run& cur = collapsed_[i];
      if (i + 1 < n) {
        const Run& next = collapsed_[i + 1];
        if (cur.depth > next.depth && one_above(c_.index[cur.end], c_.index[next.start])) {
          const i64 total = cur.tokens + next.tokens;
          if (total <= budget) {
            pass.passed(total);
            out.push_back(Run{cur.start, next.end, next.depth, total});
            i += 2;
            continue;
          }
        }
      }
      out.push_back(cur);
      i += 1;
    }
  }

  // The run above a run is the nearest shallower run that begins before it: in start
  // order, the top of a stack of runs of rising depth. The totals of the chains follow
  // in the same sweep, as a parent comes before its children.
  void find_parents(Pass& pass) {
    const std::vector<Run>& runs = pass.runs;
    const int m = static_cast<int>(runs.size());
    pass.parent.assign(m, -1);
    chain_tokens_.assign(m, 0);
    for (int r = 0; r < m; ++r) run_at_[runs[r].start] = r;
    stack_.clear();
    i64 largest = 0;
    for (int p = 0, n = static_cast<int>(run_at_.size()); p < n; ++p) {
      const int r = run_at_[p];
      if (r < 0) continue;
      run_at_[p] = -1;  // leave the table clean for the next pass
      while (!stack_.empty() && runs[stack_.back()].depth >= runs[r].depth) stack_.pop_back();
      if (!stack_.empty()) {
        const int up = stack_.back();
        pass.parent[r] = up;
        chain_tokens_[r] = runs[up].tokens + chain_tokens_[up];
      }
      stack_.push_back(r);
      largest = std::max(largest, runs[r].tokens + chain_tokens_[r]);
    }
    pass.largest_total = largest;
  }

  const Chunks& c_;
  std::vector<Run> collapsed_;
  std::vector<int> run_at_;  // run beginning at each position, -1 elsewhere
  std::vector<int> stack_;
  std::vector<i64> chain_tokens_;
};

// The highest budget below `budget`, in the loop's steps, at which the runs can differ
// from this pass's; 0 or less when none is left.
i64 next_changing_budget(const Pass& pass, i64 budget) {
  if (!pass.any_passed) return 0;
  const i64 steps = (budget - pass.passed_max) / text::kBudgetStep + 1;
  return budget - steps * text::kBudgetStep;
}

struct Oversize {
  bool found = false;
  py::object set_index, first, last, tokens;
};

// Builds the sets of one pass; stops at the first set above the limit.
class SetBuilder {
 public:
  SetBuilder(const Namespace& ns, const Chunks& c, py::handle model, py::handle max_set)
      : ns_(ns), c_(c), model_(model), max_set_(max_set) {}

  py::list build(const Pass& pass, std::vector<py::object>& notices, Oversize& oversize) {
    const std::vector<Run>& runs = pass.runs;
    const int m = static_cast<int>(runs.size());
    // A candidate is its run and the chain above it, and its chunks lie in an earlier
    // kept candidate exactly when its run is in that candidate's chain. Chains are
    // closed upwards, so marking a chain can stop at the first run marked before.
    std::vector<char> held(m, 0);
    std::vector<int> members;
    py::list sets;
    i64 set_index = 0;
    for (int r = 0; r < m; ++r) {
      if (held[r]) continue;
      for (int up = pass.parent[r]; up >= 0 && !held[up]; up = pass.parent[up]) held[up] = 1;
      members.clear();
      for (int up = pass.parent[r]; up >= 0; up = pass.parent[up]) members.push_back(up);
      std::reverse(members.begin(), members.end());
      members.push_back(r);
      if (!add_set(runs, members, set_index, sets, notices, oversize)) break;
      ++set_index;
    }
    return sets;
  }

 private:
  bool add_set(const std::vector<Run>& runs, const std::vector<int>& members, i64 set_index,
               py::list& sets, std::vector<py::object>& notices, Oversize& oversize) {
    py::list indices, parts;
    py::int_ number(set_index);
    i64 previous = text::kNoPreviousIndex;
    for (int r : members) {
      for (int p = runs[r].start; p <= runs[r].end; ++p) {
        const i64 j = c_.index[p];
        if (previous != text::kNoPreviousIndex && more_than_one_above(previous, j)) {
          parts.append(gap_);
        }
        py::int_ index(j);
        if (PyUnicode_GET_LENGTH(c_.text[p].ptr()) > 0) {
          parts.append(c_.text[p]);
        } else {
          notices.push_back(fill(text::kMissingTextNotice, {{"index", index}, {"set_index", number}}));
        }
        previous = j;
        indices.append(index);
      }
    }
    py::object content = steal(PyUnicode_Join(separator_.ptr(), parts.ptr()));
    py::object tokens = ns_.get(names::kEstimateTokens)(content, model_);
    int above = PyObject_RichCompareBool(tokens.ptr(), max_set_.ptr(), Py_GT);
    if (above < 0) throw py::error_already_set();
    if (above) {
      oversize.found = true;
      oversize.set_index = number;
      oversize.first = py::int_(c_.index[runs[members.front()].start]);
      oversize.last = py::int_(c_.index[runs[members.back()].end]);
      oversize.tokens = tokens;
      return false;
    }
    py::dict set;
    set[set_index_key_] = number;
    set[indices_key_] = indices;
    set[content_key_] = content;
    sets.append(set);
    return true;
  }

  const Namespace& ns_;
  const Chunks& c_;
  py::handle model_, max_set_;
  py::str gap_ = utf8(text::kGapMarker);
  py::str separator_ = utf8(text::kLineSeparator);
  py::str set_index_key_ = utf8(quarvel::keys::kSetIndex);
  py::str indices_key_ = utf8(quarvel::keys::kSetChunkIndices);
  py::str content_key_ = utf8(quarvel::keys::kSetContent);
};

// Reads the chunks in walking order and estimates each one's text once. A repeated
// index is refused: the sets could hold only one of the two texts.
Chunks read_chunks(const Namespace& ns, const py::list& items, py::handle model) {
  const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
  py::str depth_key = utf8(vusk::keys::kDepth);
  py::str index_key = utf8(vusk::keys::kChunkIndex);
  py::str text_key = utf8(vusk::keys::kText);
  std::vector<i64> depth(n), index(n);
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::handle chunk = PyList_GET_ITEM(items.ptr(), i);
    depth[i] = as_i64(item(chunk, depth_key));
    index[i] = as_i64(item(chunk, index_key));
  }
  std::vector<int> walk(n), ascending(n);
  for (int i = 0; i < n; ++i) walk[i] = ascending[i] = i;
  std::stable_sort(walk.begin(), walk.end(), [&](int a, int b) {
    return depth[a] != depth[b] ? depth[a] > depth[b] : index[a] > index[b];
  });
  std::stable_sort(ascending.begin(), ascending.end(),
                   [&](int a, int b) { return index[a] < index[b]; });
  for (Py_ssize_t k = 1; k < n; ++k) {
    if (index[ascending[k]] == index[ascending[k - 1]]) {
      raise_exception(
          fill(text::kRepeatedIndex, {{"index", py::int_(index[ascending[k]])}}));
    }
  }
  std::vector<int> position(n);
  for (int k = 0; k < n; ++k) position[ascending[k]] = k;

  Chunks c;
  c.index.resize(n);
  c.depth.resize(n);
  c.tokens.resize(n);
  c.text.resize(n);
  c.order.resize(n);
  // Every estimate bounded so that no sum of them can overflow.
  constexpr i64 kBound = i64{1} << 40;
  for (int k = 0; k < n; ++k) {
    const int i = walk[k];
    const int p = position[i];
    py::object text = run::to_str(item(PyList_GET_ITEM(items.ptr(), i), text_key));
    py::object tokens = ns.get(names::kEstimateTokens)(text, model);
    int overflow = 0;
    const i64 t = PyLong_Check(tokens.ptr()) ? PyLong_AsLongLongAndOverflow(tokens.ptr(), &overflow)
                                             : 0;
    if (!PyLong_Check(tokens.ptr()) || overflow != 0 || t > kBound || t < -kBound) {
      raise_exception(fill(text::kUnusableEstimate, {{"index", py::int_(index[i])}, {"value", tokens}}));
    }
    c.index[p] = index[i];
    c.depth[p] = depth[i];
    c.tokens[p] = t;
    c.text[p] = text;
    c.order[k] = p;
  }
  return c;
}

}  // namespace

py::object assemble_chunk_sets(const run::RunContext& ctx, py::handle chunks,
                               py::handle encoding_model_name, py::handle special_debug,
                               AssemblyStats* stats) {
  const Namespace& ns = ctx.ns;
  ns.print(utf8(text::kProgressLine));
  if (!is_true(chunks)) raise_exception(text::kEmptyInput);
  py::list items = steal(PySequence_List(chunks.ptr()));
  if (PyList_GET_SIZE(items.ptr()) == 0) raise_exception(text::kEmptyInput);
  const i64 min_set = as_i64(ctx.min_set_tokens);
  const i64 max_set = as_i64(ctx.max_set_tokens);

  const Chunks c = read_chunks(ns, items, encoding_model_name);
  const i64 largest = *std::max_element(c.tokens.begin(), c.tokens.end());
  if (largest > min_set && special_debug.ptr() == Py_True) {
    ns.print(fill(text::kLargestChunkNotice,
                  {{"largest", py::int_(largest)}, {"min_set_tokens", ctx.min_set_tokens}}));
  }
  // round() of the float product: an exact half goes to the even neighbour, as
  // nearbyint does in the default rounding mode.
  const i64 rounded = static_cast<i64>(std::nearbyint(static_cast<double>(largest) * text::kBudgetFactor));
  const i64 start_budget = std::max(min_set, rounded);

  return with_generic_error(text::kFailurePrefix, {}, [&]() -> py::object {
    // The last budget above 0 that the loop reaches, counting down from the start.
    const i64 last_budget =
        start_budget > 0 ? start_budget - text::kBudgetStep * ((start_budget - 1) / text::kBudgetStep)
                         : start_budget;
    const i64 fits = std::max(min_set, max_set);
    // With no negative estimates, a chunk above the limit keeps every total above it
    // at every budget, so the loop can only run to its end.
    const bool hopeless = largest > fits &&
                          std::all_of(c.tokens.begin(), c.tokens.end(), [](i64 t) { return t >= 0; });
    i64 budget = hopeless ? last_budget : start_budget;
    PassMaker maker(c);
    Pass pass;
    SetBuilder builder(ns, c, encoding_model_name, ctx.max_set_tokens);
    long long passes = 0;
    auto record = [&](long long made, i64 final_budget) {
      if (stats == nullptr) return;
      stats->passes = made;
      stats->budget = final_budget;
      stats->start_budget = start_budget;
    };
    py::list sets;
    std::vector<py::object> notices;
    Oversize oversize;
    while (true) {
      // The budget loop, from `budget` down to its stop or its last budget.
      bool stopped = false;
      while (budget > 0) {
        maker.make(budget, pass);
        ++passes;
        if (pass.largest_total <= min_set || pass.largest_total <= max_set) {
          stopped = true;
          break;
        }
        const i64 next = next_changing_budget(pass, budget);
        if (next <= 0) {
          budget = last_budget;  // the same runs until the loop ends
          break;
        }
        budget = next;
      }
      notices.clear();
      oversize = Oversize{};
      sets = builder.build(pass, notices, oversize);
      if (!oversize.found) break;
      // The totals add chunk estimates; the set text costs more (its line breaks and gap
      // markers), so a set can fail although the totals fit. Go on lowering the budget
      // while one is left; budgets that give the same runs give the same failure.
      const i64 next = stopped ? next_changing_budget(pass, budget) : 0;
      if (next <= 0) {
        record(passes, budget);
        for (const py::object& line : notices) ns.print(line);
        raise_exception(fill(text::kOversizeSet, {{"set_index", oversize.set_index},
                                                   {"first", oversize.first},
                                                   {"last", oversize.last},
                                                   {"tokens", oversize.tokens},
                                                   {"limit", ctx.max_set_tokens}}));
      }
      budget = next;
    }
    for (const py::object& line : notices) ns.print(line);
    ns.print(fill(text::kSetCountLine, {{"count", py::int_(PyList_GET_SIZE(sets.ptr()))}}));
    record(passes, budget);
    return std::move(sets);
  });
}

py::object assemble_chunk_sets(const run::RunContext& ctx, py::handle chunks,
                               py::handle encoding_model_name, py::handle special_debug) {
  return assemble_chunk_sets(ctx, chunks, encoding_model_name, special_debug, nullptr);
}

}  // namespace vusk::quarvel::chunk_sets
