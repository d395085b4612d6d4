// The header request: how a table's header is laid out, asked of the model.
#include <string>

#include "common/text_format.h"
#include "quarvel/requests/constants.h"
#include "quarvel/requests/requests.h"
#include "quarvel/run/conversions.h"
#include "quarvel/run/keys.h"
#include "quarvel/table_chunking/constants.h"
#include "quarvel/table_chunking/stages.h"

namespace vusk::quarvel::table_chunking {

namespace rq = requests;
using run::to_str;

namespace {

// The first `limit` rows, with the omission marker after them when there are more.
py::list header_sample(py::handle rows) {
  size_t count = py::len(rows);
  if (count <= kHeaderSampleRows) return py::reinterpret_borrow<py::list>(rows);
  py::list sample = steal(PySequence_GetSlice(rows.ptr(), 0, kHeaderSampleRows));
  sample.append(utf8(kOmissionMarker));
  return sample;
}

}  // namespace

py::object usable_cost(py::handle cost) {
  if (PyLong_Check(cost.ptr()) || PyFloat_Check(cost.ptr())) {
    return py::reinterpret_borrow<py::object>(cost);
  }
  return py::float_(rq::kNoCost);
}

py::object ask_table_header_llm(const RunContext& ctx, py::handle header_rows,
                                py::handle data_rows, py::handle chunking_params,
                                py::handle table_number) {
  // The samples and the question come before the guard: nothing is printed or sent
  // when they fail.
  py::object header_text = to_str(header_sample(header_rows));
  py::object data_text =
      to_str(steal(PySequence_GetSlice(data_rows.ptr(), 0, kDataSampleRows)));
  py::int_ header_count(py::len(header_rows));
  py::str question = fill(kHeaderQuestion, {{"header_count", header_count},
                                            {"header_sample", header_text},
                                            {"data_sample", data_text}});
  try {
    return python_errors([&]() -> py::object {
      py::object provider = to_str(run::item(chunking_params, keys::kProvider));
      py::object model = run::item(chunking_params, keys::kTableModel);
      py::list messages = rq::build_messages(utf8(kHeaderInstruction), question);
      ctx.ns.print(fill(kHeaderRequestNotice, {{"provider", provider}, {"model", model}}));
      return rq::complete(ctx.ns, messages, provider, model, chunking_params, false,
                          kNoCostNotice);
    });
  } catch (py::error_already_set& e) {
    // The caller repeats a timed-out request, so the time-out leaves as it is.
    py::object timeout_class = ctx.ns.get(names::kLitellm).attr("Timeout");
    if (e.matches(timeout_class)) throw;
    std::string prefix = fill(kHeaderRequestFailure, {{"table_number", table_number}});
    raise_wrapped(e, prefix);
  }
}

}  // namespace vusk::quarvel::table_chunking
