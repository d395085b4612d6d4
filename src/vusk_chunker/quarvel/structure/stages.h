// Private stages of structure parsing and merging, and what one merge shares.
#pragma once

#include <utility>

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::structure {

namespace py = pybind11;

// ---- Text operations with str's own semantics -----------------------------------------

// A method name, interned at its first use.
class MethodName {
 public:
  explicit constexpr MethodName(const char* text) : text_(text) {}
  PyObject* get() const;

 private:
  const char* text_;
  mutable PyObject* name_ = nullptr;
};

extern const MethodName kStrip, kLstrip;

// target.name(), the object's own method.
py::object call_method(py::handle target, const MethodName& name);

// text.strip().
py::object strip(py::handle text);

// `not text.strip()`.
bool is_blank(py::handle text);

// `part in text`.
bool contains(py::handle text, py::handle part);

// mapping[key], mapping[key] = value, and mapping.get(key) (None when absent).
py::object get_item(py::handle mapping, py::handle key);
void set_item(py::handle mapping, py::handle key, py::handle value);
py::object get_optional(py::handle mapping, py::handle key);

// match.start() or match.end().
Py_ssize_t match_bound(py::handle match, const char* which);

// The module's `_int` and `_str`, looked up once per stage call. While they are the
// built-ins themselves the C API does the same conversion without a call.
class Conversions {
 public:
  explicit Conversions(const Namespace& ns);
  py::object to_int(py::handle value) const;
  py::object to_str(py::handle value) const;
  py::object stripped_str(py::handle value) const { return strip(to_str(value)); }

 private:
  py::object int_;
  py::object str_;
};

// Interned key texts of the records a merge reads and writes.
struct Keys {
  Keys();
  py::object node_text, node_indent, table_node_text, table_node_level;
  py::object text, depth, chunk_index, table_label, image_label, page_label;
};

// What one merge shares: the run's constants, the key texts, the conversions and the
// marker patterns, each compiled at its first use in the merge and then reused.
class Merge {
 public:
  explicit Merge(const run::RunContext& ctx);

  const run::RunContext& ctx;
  Keys keys;
  Conversions conv;

  py::handle table_finditer();  // table_marker_pattern
  py::handle marker_split();    // image markers, stand-alone marker, end of an image section
  py::handle image_search();    // image_marker_pattern
  py::handle page_search();     // page_marker_pattern

 private:
  py::object compiled(py::handle pattern, const char* method);
  py::object table_finditer_, marker_split_, image_search_, page_search_;
};

// Runs `body`; an ordinary error that leaves it (a C++ exception turned into its Python
// error included) becomes the plain Exception whose message `message(inner)` makes
// from the inner error's text (error_text), with the inner error as its __context__.
template <class Body, class Message>
auto guard(Body&& body, Message&& message) -> decltype(body()) {
  return with_error_wrapper(std::forward<Body>(body), [&](py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    raise_with_context(e, message(error_text(e.value())));
  });
}

// ---- Parsing ----------------------------------------------------------------------------

// (text nodes, table nodes by integer table number).
py::tuple parse_document_structure(const run::RunContext& ctx, py::handle indented_content,
                                   py::handle tabletrees);
py::list parse_indented_content(const run::RunContext& ctx, py::handle indented_content);
py::dict parse_tabletrees(const run::RunContext& ctx, py::handle tabletrees);
py::list parse_tabletree(const run::RunContext& ctx, py::handle tabletree);

// ---- The merge, stage by stage ------------------------------------------------------------

py::object merge_text_and_table_chunks(const run::RunContext& ctx, py::handle text_chunks,
                                     py::handle tables_chunks, py::handle special_debug);

// Stage 1: table rows in place of the table markers. `table_count` is the number of
// table entries the merge counted.
py::list insert_tables(Merge& m, py::handle text_chunks, py::handle tables_chunks,
                       py::handle table_count, bool debug);
// Stage 2: records cut at image markers into chunk records; marker pieces dropped.
py::list split_image_markers(Merge& m, py::handle merged, bool debug);
// (before, marker, after) around the first page marker of `content`, or None.
py::object split_at_marker(Merge& m, py::handle content);
// Stage 3: records cut at page markers; page labels.
py::list label_pages(Merge& m, py::handle kept, bool debug);
// Stage 4: dense levels, one root, group heads, chunk indexes. Returns `chunks` itself.
py::object number_chunks(Merge& m, py::handle chunks);

}  // namespace vusk::quarvel::structure
