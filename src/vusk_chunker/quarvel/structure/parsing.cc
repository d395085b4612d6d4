// The indented content into text nodes, the table trees into table nodes.
#include <algorithm>
#include <vector>

#include "common/text_format.h"
#include "quarvel/structure/constants.h"
#include "quarvel/structure/stages.h"

namespace vusk::quarvel::structure {

namespace {

py::dict make_node(py::handle text_key, py::handle text, py::handle number_key, Py_ssize_t number) {
  py::dict node;
  set_item(node, text_key, text);
  set_item(node, number_key, steal(PyLong_FromSsize_t(number)));
  return node;
}

// The stripped line and the count of its leading whitespace characters, as
// (line.strip(), len(line) - len(line.lstrip())); no text for a blank line.
struct Measured {
  py::object text;
  Py_ssize_t lead = 0;
};

Measured measure(py::handle line) {
  Measured m;
  m.text = strip(line);
  if (!is_true(m.text)) return {};
  m.lead = py::len(line) - py::len(call_method(line, kLstrip));
  return m;
}

}  // namespace

py::list parse_indented_content(const run::RunContext&, py::handle indented_content) {
  const Keys keys;
  // Cut at every line boundary str.splitlines() knows; outside the first pass's guard.
  py::object lines = indented_content.attr("splitlines")();

  py::list first;
  std::vector<Py_ssize_t> indents;
  guard(
      [&] {
        for (py::handle line : lines) {
          Measured m = measure(line);
          if (!m.text) continue;
          first.append(make_node(keys.node_text, m.text, keys.node_indent, m.lead));
          indents.push_back(m.lead);
        }
      },
      [](py::handle inner) { return fill(text::kNodeBuildingError, {{"error", inner}}); });

  // A single line two or more characters shallower than both its neighbours, when they
  // agree, goes back to their indentation: a slip of the model. A line at a level the
  // outline has open (the corrected indentations of the lines that enclose it) is taken
  // as written: it closes the deeper lines, as a section heading after a paragraph does.
  // The neighbour tests read the first pass, so corrections never chain.
  return guard(
      [&] {
        const Py_ssize_t n = static_cast<Py_ssize_t>(indents.size());
        py::list out(n);
        std::vector<Py_ssize_t> open;  // ascending
        for (Py_ssize_t i = 0; i < n; ++i) {
          py::object node = first[i];
          Py_ssize_t indent = indents[i];
          if (i > 0 && i < n - 1 && indents[i - 1] == indents[i + 1] &&
              indents[i] <= indents[i - 1] - 2 &&
              !std::binary_search(open.begin(), open.end(), indent)) {
            indent = indents[i - 1];
            py::object copy = steal(PyDict_Copy(node.ptr()));
            set_item(copy, keys.node_indent, steal(PyLong_FromSsize_t(indent)));
            node = copy;
          }
          while (!open.empty() && open.back() >= indent) open.pop_back();
          open.push_back(indent);
          PyList_SET_ITEM(out.ptr(), i, node.release().ptr());
        }
        return out;
      },
      [](py::handle inner) { return fill(text::kCorrectionError, {{"error", inner}}); });
}

py::list parse_tabletree(const run::RunContext&, py::handle tabletree) {
  if (tabletree.is_none()) raise_exception(text::kAbsentTree);
  const Keys keys;
  return guard(
      [&] {
        py::list nodes;
        py::object lines = tabletree.attr("split")(utf8(text::kTreeLineEnd));
        py::str fence = utf8(text::kFenceLine);
        py::str marker = utf8(text::kTreeMarkerLine);
        for (py::handle line : lines) {
          Measured m = measure(line);
          if (!m.text || m.text.equal(fence) || m.text.equal(marker)) continue;
          nodes.append(make_node(keys.table_node_text, m.text, keys.table_node_level,
                                 m.lead / text::kTreeLevelWidth));
        }
        return nodes;
      },
      [](py::handle inner) { return fill(text::kTreeParseError, {{"error", inner}}); });
}

py::dict parse_tabletrees(const run::RunContext& ctx, py::handle tabletrees) {
  // No guard here: the caller's prefix is the one these errors get.
  Conversions conv(ctx.ns);
  py::dict result;
  py::object items = tabletrees.attr("items")();
  for (py::handle item : items) {
    py::tuple pair = py::reinterpret_borrow<py::object>(item);
    py::list nodes = parse_tabletree(ctx, pair[1]);
    py::object key = pair[0];
    // An integer key as it is; the cache's text keys are read as base-10 integers.
    if (!PyLong_Check(key.ptr())) key = conv.to_int(key);
    set_item(result, key, nodes);
  }
  return result;
}

py::tuple parse_document_structure(const run::RunContext& ctx, py::handle indented_content,
                                   py::handle tabletrees) {
  ctx.ns.print(utf8(text::kParseProgress));
  py::list nodes = guard([&] { return parse_indented_content(ctx, indented_content); },
                         [](py::handle inner) {
                           return fill(text::kTextStructureError, {{"error", inner}});
                         });
  py::dict tables;
  if (is_true(tabletrees)) {
    tables = guard([&] { return parse_tabletrees(ctx, tabletrees); },
                   [](py::handle inner) {
                     return fill(text::kTableStructureError, {{"error", inner}});
                   });
  }
  return py::make_tuple(nodes, tables);
}

}  // namespace vusk::quarvel::structure
