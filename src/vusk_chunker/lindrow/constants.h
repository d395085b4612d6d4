// Fixed texts of the retrieval module: names, messages, the cheat-sheet texts and the
// pieces of the records' text forms.
#pragma once

namespace vusk::lindrow {

namespace names {

inline constexpr const char* kModuleName = "vusk_chunker.lindrow";
inline constexpr const char* kShortName = "lindrow";

inline constexpr const char* kGetRelevantChunks = "get_relevant_chunks";
inline constexpr const char* kGenerateCheatsheet = "generate_cheatsheet";
inline constexpr const char* kChunkRef = "ChunkRef";
inline constexpr const char* kChunkNode = "ChunkNode";
inline constexpr const char* kTest = "__test__";

// Module-level references to the built-ins the functions use, in binding order.
inline constexpr const char* kException = "_Exception";
inline constexpr const char* kSorted = "_sorted";
inline constexpr const char* kInt = "_int";
inline constexpr const char* kSet = "_set";
inline constexpr const char* kRange = "_range";
inline constexpr const char* kLen = "_len";
inline constexpr const char* kStr = "_str";
inline constexpr const char* kDefaultdict = "_defaultdict";

// Used without a module-level reference: looked up as a global name at each use.
inline constexpr const char* kPrint = "print";

// Record attributes, in constructor order.
inline constexpr const char* kChunkIndex = "chunk_index";
inline constexpr const char* kTag = "tag";
inline constexpr const char* kDepth = "depth";
inline constexpr const char* kContent = "content";

// numpy's scalar types, looked up in sys.modules (never imported) to tell its numbers
// among the depths.
inline constexpr const char* kNumpy = "numpy";
inline constexpr const char* kNumpyInteger = "integer";
inline constexpr const char* kNumpyFloat64 = "float64";

}  // namespace names

namespace text {

// The cheat sheet.
inline constexpr const char* kCheatsheetTag = "cheatsheet";
inline constexpr const char* kEmptyInputNotice = "No relevant chunks: the cheat sheet is empty.";
inline constexpr const char* kDuplicateChunk = "The cheat sheet input holds the same chunk index twice.";
inline constexpr const char* kNoBlock = "The cheat sheet input yielded no chunk.";
inline constexpr const char* kBlockTagKey = "tag";
inline constexpr const char* kBlockTextKey = "text";
inline constexpr const char* kLineFeed = "\n";
// Reads like the gap marker of a chunk set.
inline constexpr const char* kGapSeparator = "\n[\u2026]\n";

// A chunk list whose identifiers are not its positions 0..n-1 in identifier order; the
// first identifier out of place is named ({last} is n - 1).
inline constexpr const char* kIndexNotFromZero =
    "The chunks are not numbered 0 to {last}: the lowest chunk index is {index}, not 0.";
inline constexpr const char* kRepeatedIndex =
    "The chunks are not numbered 0 to {last}: chunk index {index} is repeated.";
inline constexpr const char* kIndexGap =
    "The chunks are not numbered 0 to {last}: chunk index {index} follows {previous}.";

// Text forms of the records; each field is str() of the attribute.
inline constexpr const char* kChunkRefForm =
    "ChunkRef(chunk_index={chunk_index}, tag={tag}, depth={depth})";
inline constexpr const char* kChunkNodeForm =
    "ChunkNode(chunk_index={chunk_index}, tag={tag}, depth={depth}, content={content})";

}  // namespace text

}  // namespace vusk::lindrow
