// The parser of model answers: the JSON value, items salvaged from an answer that is
// not JSON, or an empty list.
#include "common/text_format.h"
#include "quarvel/requests/constants.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"

namespace vusk::quarvel::requests {

namespace {

using namespace parser;
using run::to_str;

// Runs one preparation step; an ordinary failure in it becomes the generic error with
// the step's lead text.
template <class Step>
py::object prepared(const char* error_template, Step&& step) {
  return with_generic_error(error_template, std::forward<Step>(step));
}

// json.loads(text), or an empty handle on json.JSONDecodeError, which `error` then
// holds. Any other error of json.loads passes.
py::object try_loads(py::handle json, py::handle text, py::object* error = nullptr) {
  try {
    return json.attr("loads")(text);
  } catch (py::error_already_set& e) {
    if (!e.matches(json.attr("JSONDecodeError"))) throw;
    if (error != nullptr) *error = e.value();
    return py::object();
  }
}

py::str text(const char* s) { return utf8(s); }

py::object strip(py::handle s) { return s.attr("strip")(); }

bool starts_with(py::handle s, const char* prefix) {
  return is_true(s.attr("startswith")(text(prefix)));
}

bool ends_with(py::handle s, const char* suffix) {
  return is_true(s.attr("endswith")(text(suffix)));
}

bool contains(py::handle s, const char* part) {
  int found = PySequence_Contains(s.ptr(), text(part).ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

void debug_notice(const RunContext& ctx, const char* notice, py::handle error) {
  if (ctx.debug_mode) ctx.ns.print(fill(notice, {{"error", error_text(error)}}));
}

// The items between the brackets, split at commas, each stripped of blanks and then
// of the quote characters at its ends; empty items are dropped.
py::object list_salvage(py::handle working) {
  py::object inner = strip(working)[py::slice(1, -1, 1)];
  py::list items;
  for (py::handle piece : inner.attr("split")(text(kListSeparator))) {
    py::object item = strip(piece).attr("strip")(text(kQuoteChars));
    if (is_true(item)) items.append(item);
  }
  return std::move(items);
}

// The lines that look like table statements, when the answer holds one at all.
py::list statement_salvage(py::handle working) {
  py::list lines;
  if (!contains(working, kStatementPrefix)) return lines;
  for (py::handle raw : working.attr("split")(text(kLineSeparator))) {
    py::object line = strip(raw);
    if (starts_with(line, kStatementPrefix) || contains(line, kAssignment)) lines.append(line);
  }
  return lines;
}

}  // namespace

py::object parse_model_answer(const RunContext& ctx, py::handle response_text) {
  py::object working = strip(response_text);
  if (!is_true(working)) {
    if (ctx.debug_mode) ctx.ns.print(text(kEmptyNotice));
    return py::list();
  }
  py::object re = ctx.ns.get(names::kRe);
  py::object json = ctx.ns.get(names::kJson);

  working = prepared(kFenceError, [&]() -> py::object {
    if (!starts_with(working, kFenceMarker)) return working;
    py::object removed = re.attr("sub")(text(kFencePattern), text(""), working,
                                        py::arg("flags") = re.attr("MULTILINE"));
    return strip(removed);
  });
  // An answer that is JSON as it stands is taken as it is: the clean-ups below would
  // break valid JSON (an apostrophe inside a text; an array of objects cut down to the
  // span of its braces).
  if (py::object value = try_loads(json, working)) return value;

  py::object before_extraction = working;
  working = prepared(kExtractError, [&]() -> py::object {
    py::list found = re.attr("findall")(text(kExtractPattern), working, re.attr("DOTALL"));
    return py::len(found) ? py::object(found[0]) : working;
  });
  if (!working.equal(before_extraction)) {
    if (py::object value = try_loads(json, working)) return value;
  }

  working = prepared(kTrailingCommaError, [&]() -> py::object {
    return re.attr("sub")(text(kTrailingCommaPattern), text(kTrailingCommaReplacement), working);
  });
  working = prepared(kTypographicQuoteError, [&]() -> py::object {
    return re.attr("sub")(text(kTypographicQuotePattern), text(kDoubleQuote), working);
  });
  working = prepared(kSingleQuoteError, [&]() -> py::object {
    return working.attr("replace")(text(kApostrophe), text(kDoubleQuote));
  });
  working = prepared(kPythonNullError, [&]() -> py::object {
    return working.attr("replace")(text(kPythonNull), text(kJsonNull))
        .attr("replace")(text(kPythonTrue), text(kJsonTrue))
        .attr("replace")(text(kPythonFalse), text(kJsonFalse));
  });

  py::object error;
  py::object stripped = strip(working);
  if (starts_with(stripped, kListOpen) && ends_with(stripped, kListClose)) {
    if (py::object value = try_loads(json, working, &error)) return value;
    debug_notice(ctx, kListDecodeNotice, error);
    return list_salvage(working);
  }

  if (py::object value = try_loads(json, working, &error)) return value;
  debug_notice(ctx, kValueDecodeNotice, error);
  py::list lines = statement_salvage(working);
  if (py::len(lines)) return std::move(lines);
  if (ctx.debug_mode) ctx.ns.print(fill(kNoResultNotice, {{"answer", working}}));
  return py::list();
}

}  // namespace vusk::quarvel::requests
