// process(archive_path, config): one run from the archive to the chunk sets.
#include "quarvel/pipeline/pipeline.h"

#include <array>

#include "quarvel/chunk_sets/chunk_sets.h"
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/run/conversions.h"
#include "quarvel/structure/structure.h"
#include "quarvel/text_chunking/text_chunking.h"

namespace vusk::quarvel::pipeline {

py::object process(const Namespace& ns, py::handle archive_path, py::handle config) {
  RunContext ctx = run::make_run_context(ns, archive_path);
  return with_generic_error(text::kProcessError, [&]() -> py::object {
    auto [content, tables, metadata] = run::unpack<3>(extract_archive(ns, ctx.archive_path));
    py::object original_file_type = metadata.attr("get")(utf8(text::kFileTypeKey));
    py::dict chunking_params = build_chunking_params(ctx, config, original_file_type);
    auto [indented_content, tabletrees, total] = run::unpack<3>(
        text_chunking::chunk_document_content(ctx, content, tables, chunking_params));
    py::object encoding_model_name = chunking_params[utf8(text::kEncodingModel)];
    py::object chunks =
        structure::chunk_document(ctx, indented_content, tabletrees, Py_False);
    report_kept_words(ctx, content, chunks);
    py::object chunk_sets =
        chunk_sets::assemble_chunk_sets(ctx, chunks, encoding_model_name, Py_False);
    py::dict result;
    result[text::kResultChunks] = chunks;
    result[text::kResultChunkSets] = chunk_sets;
    result[text::kResultTotal] = total;
    return std::move(result);
  });
}

}  // namespace vusk::quarvel::pipeline
