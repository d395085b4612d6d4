// Private stages of the document text chunking, shared by its files and the tests.
#pragma once

#include <optional>
#include <utility>

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::text_chunking {

namespace py = pybind11;
using run::RunContext;

// Makes every marker line a child of the nearest non-blank line above it; other lines
// pass through. Lines are cut as str.splitlines cuts them and joined with "\n".
py::object reindent_content(const RunContext& ctx, py::handle indented_content);

// The result cache folder beside the run's archive.
py::object cache_folder_path(const RunContext& ctx);

// The whole text of a cache file, exactly as it was written; nothing when the entry is
// not a regular file (a link counts as what it names). Never blocks on a named pipe.
std::optional<py::object> read_cache_file(const Namespace& ns, py::handle path);

// Writes `text` under a temporary name in `folder` and moves it onto `path`, so `path`
// holds either its old content or the whole new one; the temporary file never stays.
void write_cache_file(const Namespace& ns, py::handle folder, py::handle path,
                      py::handle text);

// write_cache_file with every failure of it as "Could not write the result cache: ...",
// so that it is not blamed on the request whose result is being stored.
void store_cache_file(const Namespace& ns, py::handle folder, py::handle path,
                      py::handle text);

// True when `text` is empty after str.strip().
bool is_blank(py::handle text);

// True when the table tree holds a line that the tree parser keeps as a node: one that is
// not blank, a fence or the tree's marker line once stripped.
bool holds_tree_line(py::handle tree);

// Adds a request's cost to `total`; a cost that is not a number (litellm gives None for
// a model it cannot price) is left out, as the request itself was answered.
void add_cost(py::object& total, py::handle cost);


// The outline's table markers against the archive's tables, both lists ascending:
// tables without a marker (lost) and markers of tables the archive does not hold
// (unknown). check_table_markers refuses an outline that has either.
struct TableMarkerMismatch {
  py::list lost;
  py::list unknown;
  bool none() const;
};
TableMarkerMismatch compare_table_markers(const RunContext& ctx, py::handle indented_content,
                                          py::handle tables);
void check_table_markers(const RunContext& ctx, py::handle indented_content,
                         py::handle tables);

// What a mismatch lacks and names in excess, as one text for a notice.
py::object describe_mismatch(const TableMarkerMismatch& mismatch);

// Why a parsed table cache file is not the table trees of `tables`: the text for the
// cache notice, or None when it maps each table number (as int() reads its key) to a
// text and names no other table.
py::object table_cache_problem(const RunContext& ctx, py::handle stored, py::handle tables);

// The refusal of a document text too large for one model request.
[[noreturn]] void refuse_text_over_limit(py::handle estimate, py::handle limit);

struct TextResult {
  py::object content;
  bool reindented;  // false only for a text taken without a request
  bool cached;      // written to the text cache file
};

// The document text into the indented content through one text request (made once more
// after a time-out); writes the text cache file when `text_cache_path` is not None,
// unless the outline is blank or lost the marker of one of `tables` (None: not checked).
TextResult run_text_stage(const RunContext& ctx, py::handle content,
                          py::handle chunking_params, py::handle cache_folder,
                          py::handle text_cache_path, py::object& text_total,
                          py::handle tables = py::none());

struct TableTotals {
  py::object direct;   // tables sent whole
  py::object records;  // tables processed as records
};

// One table tree per table into `tabletrees`; a table that fails is reported and
// skipped, and the stage fails at the end when any table has no tree.
TableTotals run_table_stage(const RunContext& ctx, py::handle tables,
                            py::handle chunking_params, py::dict tabletrees);

}  // namespace vusk::quarvel::text_chunking
