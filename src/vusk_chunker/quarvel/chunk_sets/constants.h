// Fixed texts and numbers of the chunk-set assembly.
#pragma once

namespace vusk::quarvel::chunk_sets::text {

// ---- Keys of the per-chunk token record ----------------------------------------------
inline constexpr const char* kRecordIndex = "chunk_index";
inline constexpr const char* kRecordDepth = "depth";
inline constexpr const char* kRecordContent = "content";
inline constexpr const char* kRecordTokens = "token_count";

// ---- Keys of a run of chunks (collapsed or merged) -----------------------------------
inline constexpr const char* kRunStart = "start_index";
inline constexpr const char* kRunEnd = "end_index";
inline constexpr const char* kRunDepth = "depth";
inline constexpr const char* kRunTokens = "token_count";

// ---- Numbers of the budget loop --------------------------------------------------------
inline constexpr double kBudgetFactor = 1.1;
inline constexpr long long kBudgetStep = 10;
// Stands for "no previous index" while a set text is joined.
inline constexpr long long kNoPreviousIndex = -999;

// ---- Set texts -------------------------------------------------------------------------
inline constexpr const char* kGapMarker = "[…]";
inline constexpr const char* kLineSeparator = "\n";

// ---- Printed lines ---------------------------------------------------------------------
inline constexpr const char* kProgressLine = "Assembling chunk sets";
inline constexpr const char* kLargestChunkNotice =
    "The largest chunk is estimated at {largest} tokens, above the smallest run budget of "
    "{min_set_tokens} tokens";
inline constexpr const char* kMissingTextNotice =
    "Chunk {index} has no text; chunk set {set_index} is built without it";
inline constexpr const char* kSetCountLine = "Chunk sets built: {count}";

// ---- Errors ----------------------------------------------------------------------------
inline constexpr const char* kEmptyInput = "There are no chunks to assemble into chunk sets";
inline constexpr const char* kRepeatedIndex =
    "Chunk index {index} appears more than once in the chunk list";
inline constexpr const char* kUnusableEstimate =
    "The token estimate of chunk {index} is not a usable whole number: {value}";
inline constexpr const char* kOversizeSet =
    "Chunk set {set_index} (chunks {first} to {last}) is estimated at {tokens} tokens, above "
    "the limit of {limit} tokens";
inline constexpr const char* kFailurePrefix = "Chunk set assembly failed: ";

// Each stage called on its own prints its failure and answers with an empty list.
inline constexpr const char* kCollapseFailed = "Collapsing chunks into runs failed: {error}";
inline constexpr const char* kMergeFailed = "Merging neighbouring runs failed: {error}";
inline constexpr const char* kEnclosingFailed = "Collecting the enclosing runs failed: {error}";
inline constexpr const char* kExpandFailed = "Expanding chunk ranges failed: {error}";
inline constexpr const char* kDropFailed = "Dropping index lists held by others failed: {error}";

}  // namespace vusk::quarvel::chunk_sets::text
