// process(archive_path, config): one run from the archive to the chunk sets.
#include "quarvel/pipeline/pipeline.h"

#include <array>
#include <tuple>
#include <utility>

#include "quarvel/chunk_sets/chunk_sets.h"
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/run/conversions.h"
#include "quarvel/structure/structure.h"
#include "quarvel/text_chunking/text_chunking.h"

namespace vusk::quarvel::pipeline {

namespace {

// The structure stage and the chunk-set assembly on the driver's results: (chunks, chunk
// sets); a C++ exception of theirs arrives as its Python error.
std::pair<py::object, py::object> chunks_and_sets(const RunContext& ctx, py::handle content,
                                                  py::handle indented_content,
                                                  py::handle tabletrees,
                                                  py::handle encoding_model_name) {
  return python_errors([&] {
    py::object chunks = structure::chunk_document(ctx, indented_content, tabletrees, Py_False);
    report_kept_words(ctx, content, chunks);
    py::object chunk_sets =
        chunk_sets::assemble_chunk_sets(ctx, chunks, encoding_model_name, Py_False);
    return std::make_pair(chunks, chunk_sets);
  });
}

}  // namespace

py::object process(const Namespace& ns, py::handle archive_path, py::handle config) {
  RunContext ctx = run::make_run_context(ns, archive_path);
  return with_generic_error(text::kProcessError, [&]() -> py::object {
    auto [content, tables, metadata] = run::unpack<3>(extract_archive(ns, ctx.archive_path));
    py::object original_file_type = metadata.attr("get")(utf8(text::kFileTypeKey));
    py::dict chunking_params = build_chunking_params(ctx, config, original_file_type);
    text_chunking::CacheFiles cache_files;
    auto [indented_content, tabletrees, total] = run::unpack<3>(
        text_chunking::chunk_document_content(ctx, content, tables, chunking_params, &cache_files));
    py::object encoding_model_name = chunking_params[utf8(text::kEncodingModel)];
    py::object chunks;
    py::object chunk_sets;
    try {
      std::tie(chunks, chunk_sets) =
          chunks_and_sets(ctx, content, indented_content, tabletrees, encoding_model_name);
    } catch (py::error_already_set& e) {
      // Cached results that fail here would fail every later run the same way, without
      // the model being asked again. An interrupt says nothing about them.
      if (is_ordinary(e)) text_chunking::discard_cache_files(ns, cache_files);
      throw;
    }
    py::dict result;
    result[text::kResultChunks] = chunks;
    result[text::kResultChunkSets] = chunk_sets;
    result[text::kResultTotal] = total;
    return std::move(result);
  });
}

}  // namespace vusk::quarvel::pipeline
