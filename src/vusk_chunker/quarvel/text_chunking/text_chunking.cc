// chunk_document_content: the document's text and tables into the indented content and
// the table trees, through the result cache when it is switched on.
#include "quarvel/text_chunking/text_chunking.h"

#include <optional>

#include "common/text_format.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/directories.h"
#include "quarvel/run/keys.h"
#include "quarvel/run/names.h"
#include "quarvel/text_chunking/constants.h"
#include "quarvel/text_chunking/stages.h"

namespace vusk::quarvel::text_chunking {

namespace {

bool exists(const Namespace& ns, py::handle path) {
  return is_true(ns.get(names::kOs).attr("path").attr("exists")(path));
}

Py_ssize_t length(py::handle value) {
  Py_ssize_t n = PyObject_Length(value.ptr());
  if (n < 0) throw py::error_already_set();
  return n;
}

// Takes a cache file away after its notice. A file that cannot be removed is only
// replaced by the next write; a directory is not, so that write fails naming it.
// os.remove takes a link away, never what it names.
void remove_entry(const Namespace& ns, py::handle path) {
  try {
    ns.get(names::kOs).attr("remove")(path);
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
  }
}

// A cache file that is not used: its notice, and the file removed, so that the model is
// asked again and the file written anew, instead of every later run failing on it (or,
// where nothing replaces it, noticing it again).
void miss(const Namespace& ns, py::handle path, py::handle why) {
  ns.print(fill(text::kCacheUnreadableNotice, {{"path", path}, {"error", why}}));
  remove_entry(ns, path);
}

// The text of a cache file, or its JSON value with `parse_json`; null when the file
// cannot be read, which is a miss.
py::object read_or_miss(const Namespace& ns, py::handle path, bool parse_json) {
  py::object why;
  try {
    if (std::optional<py::object> text = read_cache_file(ns, path)) {
      return parse_json ? ns.get(names::kJson).attr("loads")(*text) : *text;
    }
    why = utf8(text::kCacheNotRegularFile);
  } catch (py::error_already_set& e) {
    // Whatever the file holds is a miss, JSON nested too deep (RecursionError) included;
    // running out of memory and interrupts say nothing about the file.
    if (!is_ordinary(e) || e.matches(PyExc_MemoryError)) throw;
    why = run::error_str(ns, e.value());
  }
  miss(ns, path, why);
  return py::object();
}

}  // namespace

py::object chunk_document_content(const RunContext& ctx, py::handle content,
                                  py::handle tables, py::handle chunking_params,
                                  CacheFiles* used) {
  const Namespace& ns = ctx.ns;
  const bool use_cache =
      is_true(chunking_params.attr("get")(utf8(keys::kUseCache), py::bool_(false)));
  py::dict tabletrees;
  py::object folder = py::none();
  py::object text_cache_path = py::none();
  py::object table_cache_path = py::none();
  if (use_cache) {
    folder = cache_folder_path(ctx);
    run::ensure_directory(ns, folder);
    py::object join = ns.get(names::kOs).attr("path").attr("join");
    text_cache_path = join(folder, utf8(text::kTextCacheFile));
    table_cache_path = join(folder, utf8(text::kTableCacheFile));
    if (used) used->folder = folder;
  }
  auto note_used = [&](const py::object& path) {
    if (used) used->paths.push_back(path);
  };

  py::object indented_content;
  py::object text_total = py::int_(0);
  // What the text cache holds and what the text stage answers has had its one pass of
  // re-indentation; a second pass would nest runs of marker lines further.
  bool reindented = true;
  bool text_cached = false;
  if (use_cache && exists(ns, text_cache_path)) {
    ns.print(fill(text::kTextCacheReadNotice, {{"path", text_cache_path}}));
    indented_content = read_or_miss(ns, text_cache_path, false);
    if (indented_content && is_blank(indented_content)) {
      ns.print(fill(text::kTextCacheBlankNotice, {{"path", text_cache_path}}));
    } else if (indented_content) {
      // An outline of the document as it was before it was converted again under the same
      // name: the model is asked again, and the table results stored with it are not used.
      TableMarkerMismatch mismatch = compare_table_markers(ctx, indented_content, tables);
      if (!mismatch.none()) {
        ns.print(fill(text::kTextCacheStaleNotice,
                      {{"path", text_cache_path}, {"difference", describe_mismatch(mismatch)}}));
        remove_entry(ns, text_cache_path);
        if (exists(ns, table_cache_path)) {
          ns.print(fill(text::kTableCacheStaleNotice, {{"path", table_cache_path}}));
          remove_entry(ns, table_cache_path);
        }
      } else {
        text_cached = true;
        note_used(text_cache_path);
        py::object stored;
        if (exists(ns, table_cache_path)) {
          ns.print(fill(text::kTableCacheReadNotice, {{"path", table_cache_path}}));
          stored = read_or_miss(ns, table_cache_path, true);
          if (stored) {
            py::object problem = table_cache_problem(ctx, stored, tables);
            if (!problem.is_none()) {
              miss(ns, table_cache_path, problem);
              stored = py::object();
            }
          }
        } else {
          ns.print(utf8(text::kTableCacheMissingNotice));
        }
        if (stored) {
          note_used(table_cache_path);
          return py::make_tuple(indented_content, stored, py::float_(0.0));
        }
        if (length(tables) == 0) {
          return py::make_tuple(indented_content, tabletrees, py::float_(0.0));
        }
      }
    }
  }
  if (!text_cached) {
    TextResult result =
        run_text_stage(ctx, content, chunking_params, folder, text_cache_path, text_total, tables);
    indented_content = result.content;
    reindented = result.reindented;
    if (result.cached) note_used(text_cache_path);
  }

  // A blank outline has no chunks, and the merge would drop the tree of a table whose
  // marker the outline lost: both refused before the tables are paid for.
  if (is_blank(indented_content)) raise_exception(text::kEmptyContentError);
  if (!text_cached) check_table_markers(ctx, indented_content, tables);

  TableTotals table_totals = run_table_stage(ctx, tables, chunking_params, tabletrees);

  if (use_cache && length(tabletrees) > 0) {
    ns.print(fill(text::kTableCacheWriteNotice, {{"path", table_cache_path}}));
    py::object json_text = ns.get(names::kJson).attr("dumps")(tabletrees);
    store_cache_file(ns, folder, table_cache_path, json_text);
    note_used(table_cache_path);
  }
  ns.print(utf8(text::kDoneNotice));

  if (!reindented) indented_content = reindent_content(ctx, indented_content);
  py::object total = text_total + table_totals.direct + table_totals.records;
  return py::make_tuple(indented_content, tabletrees, total);
}

}  // namespace vusk::quarvel::text_chunking
