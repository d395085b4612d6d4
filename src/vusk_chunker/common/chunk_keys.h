// Keys of a chunk record. Both modules read and write chunks, so they share these texts.
#pragma once

namespace vusk::keys {

inline constexpr const char* kText = "text";
inline constexpr const char* kDepth = "depth";
inline constexpr const char* kChunkIndex = "chunk_index";
inline constexpr const char* kTableLabel = "table_label";
inline constexpr const char* kImageLabel = "image_label";
inline constexpr const char* kPageLabel = "page_label";

}  // namespace vusk::keys
