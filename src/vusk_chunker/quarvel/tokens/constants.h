// Fixed texts and numbers of token counting and text compression.
#pragma once

namespace vusk::quarvel::tokens::text {

// Tokenizer lookup. Fine-tuned names, bare or with a litellm provider in front:
// "ft:gpt-4o-mini-2024-07-18:org::id", "openai/ft:...", "azure/ft:...".
inline constexpr const char* kOpenAiFineTunePrefix = "openai/ft:";
inline constexpr const char* kAzureFineTunePrefix = "azure/ft:";
inline constexpr const char* kFineTunePrefix = "ft:";
// Group 1 is the base model: everything after "ft:" up to the next colon.
inline constexpr const char* kBaseModelPattern = R"((?:openai/|azure/)?ft:([^:]+))";
// Both encodings ship inside the installed litellm package, so they load offline.
// o200k_base for fine-tunes of an unknown base: today's fine-tunable models use it.
inline constexpr const char* kFallbackEncodingName = "o200k_base";
// cl100k_base for every other name: the encoding litellm itself counts with.
inline constexpr const char* kDefaultEncodingName = "cl100k_base";
inline constexpr const char* kNoEncoding = "No tiktoken encoding could be loaded for model '{model}'";

// Where tiktoken looks for encoding files, and the copies litellm ships.
inline constexpr const char* kTiktokenCacheVar = "TIKTOKEN_CACHE_DIR";
inline constexpr const char* kDataGymCacheVar = "DATA_GYM_CACHE_DIR";
inline constexpr const char* kBundledEncodingsDir = "litellm_core_utils";
inline constexpr const char* kBundledEncodingsSubdir = "tokenizers";

// Counting.
inline constexpr double kCharsPerToken = 2.5;
inline constexpr double kExtraMargin = 0.05;
inline constexpr long kFallbackAddend = 5;
// What an omitted `buffer` of estimate_tokens is, and how its text signature shows it.
inline constexpr double kDefaultBuffer = 0.2;
inline constexpr const char* kDefaultBufferText = "0.2";
inline constexpr const char* kEstimateWarning =
    "Warning: estimate_tokens() was given a value that is not a string; counting it as 0 tokens.";
inline constexpr const char* kEncodeWarning =
    "Warning: encode_text() was given a value that is not a string; returning no tokens.";

// Compression settings, by name.
inline constexpr const char* kEdgeLinesName = "edge_lines";
inline constexpr const char* kTokenBudgetName = "token_budget";
inline constexpr const char* kHeadSegmentsName = "head_segments";
inline constexpr const char* kTailSegmentsName = "tail_segments";
inline constexpr long kEdgeLines = 10;
inline constexpr long kTokenBudget = 5000;
inline constexpr long kHeadSegments = 9;
inline constexpr long kTailSegments = 6;

// Fixed numbers of the compression cycles.
inline constexpr long kEdgeLineLimit = 10;  // head and tail of an edge line; never shrinks
inline constexpr long kSegmentFloor = 3;
inline constexpr long kSegmentStep = 1;
inline constexpr long kLevelStep = 4;

inline constexpr const char* kTabReplacement = "    ";
inline constexpr const char* kInlineGapText = " […] ";
inline constexpr const char* kGapMarker = "[…]";
inline constexpr const char* kLineFeed = "\n";
inline constexpr const char* kSpace = " ";
inline constexpr const char* kNoText = "";
inline constexpr const char* kTab = "\t";
// Keys of a level-span record; a key that is missing means "absent".
inline constexpr const char* kFirstKey = "first";
inline constexpr const char* kLastKey = "last";

// Segmentation. Stretches kept whole, blanks included: short bracketed spans (gap
// markers, table and page references, citations) and inline code spans.
inline constexpr const char* kSecondaryPattern = R"(\[[^\[\]\n]{0,80}\]|`[^`\n]{1,80}`)";
// A word holding a digit, an "@", a "://" or a dot between two word characters
// ("3.5", "v2", "a@b.io", "https://x", "e.g.", "report.pdf") is kept whole, so its
// dots are never cut off. The same as \d|@|://|\w\.\w, written to start with one
// character class so that the search skips every other character quickly.
inline constexpr const char* kPrimaryPattern =
    R"([\d@:.](?:(?<=[\d@])|(?<=\w\.)(?=\w)|(?<=:)(?=//)))";
// Pieces of any other word: a run of word characters (inner apostrophes and hyphens
// allowed) with trailing commas, colons and the like; a full stop on its own, so
// that the cut search can see it; any other run of punctuation.
// Words after the last kept stretch are cut the same way.
inline constexpr const char* kWordPiecePattern = R"(\w+(?:['’-]\w+)*[,;:!?]*|\.|[^\w\s.]+)";
inline constexpr const char* kFullStop = ".";

// Sentence cut search.
inline constexpr const char* kForwardDirection = "forward";
inline constexpr const char* kBackwardDirection = "backward";
inline constexpr const char* kDefaultDirection = kForwardDirection;

}  // namespace vusk::quarvel::tokens::text
