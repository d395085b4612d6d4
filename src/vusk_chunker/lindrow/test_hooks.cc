// Test-only extension: the retrieval module's private stages and fixed texts, linked
// from the same sources. Never installed by a normal build.
#include "lindrow/constants.h"
#include "lindrow/lindrow.h"

namespace py = pybind11;
namespace lindrow = vusk::lindrow;

namespace {

// Wraps the caller's own list and dict without copying their contents: the moves only hand over
// references, so a stage works on the very objects the test passed in.
lindrow::SelectionState state_of(py::list ordered_chunks, py::dict depth_by_id) {
  return {std::move(ordered_chunks), std::move(depth_by_id)};
}

}  // namespace

PYBIND11_MODULE(_lindrow_stages, m) {
  // This library has its own copy of the interned names.
  if (lindrow::init_interned() < 0) throw py::error_already_set();
  // A failed import propagates and makes this module's import fail too. The handle is kept for
  // build_chunk_nodes below.
  py::module_ real = py::module_::import("vusk_chunker.lindrow");
  m.attr("lindrow") = real;

  // The last argument is fixed at false here, so callers from Python cannot choose it.
  m.def("get_relevant_chunks_stepwise", [](py::object chunk_ids, py::object chunks) {
    return lindrow::select_relevant_chunks(chunk_ids.ptr(), chunks.ptr(), false);
  }, py::arg("chunk_ids"), py::arg("chunks"));
  // The list and dict parameter types make pybind11 reject other containers with a TypeError
  // before the state is built; the indices are passed on unchecked.
  m.def("is_covered_by", [](py::list ordered, py::dict depths, py::object idx1, py::object idx2) {
    return lindrow::is_covered_by(state_of(ordered, depths), idx1.ptr(), idx2.ptr());
  }, py::arg("ordered_chunks"), py::arg("depth_by_id"), py::arg("idx1"), py::arg("idx2"));
  m.def("collect_descendants", [](py::list ordered, py::dict depths, py::object chunk_index) {
    return lindrow::collect_descendants(state_of(ordered, depths), chunk_index.ptr());
  }, py::arg("ordered_chunks"), py::arg("depth_by_id"), py::arg("chunk_index"));
  m.def("collect_ancestors", [](py::list ordered, py::dict depths, py::object chunk_index) {
    return lindrow::collect_ancestors(state_of(ordered, depths), chunk_index.ptr());
  }, py::arg("ordered_chunks"), py::arg("depth_by_id"), py::arg("chunk_index"));
  // The node class is looked up on the real module at each call, so a replaced attribute takes
  // effect. The temporary accessor keeps the class referenced until the call returns.
  m.def("build_chunk_nodes", [real](py::object chunk_dicts, py::object tag) {
    return lindrow::build_chunk_nodes(chunk_dicts.ptr(), tag.ptr(),
                                      real.attr(lindrow::names::kChunkNode).ptr());
  }, py::arg("chunk_dicts"), py::arg("tag"));
  m.def("render_cheatsheet_blocks", [](py::object content_chunks) {
    return lindrow::render_cheatsheet_blocks(content_chunks.ptr());
  }, py::arg("content_chunks"));
}
