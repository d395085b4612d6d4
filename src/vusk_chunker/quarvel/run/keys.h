// The names every stage of one run shares: the keys of the chunking parameters, of the
// result and of a chunk set, the marker texts and patterns, the run's starting numbers.
#pragma once

namespace vusk::quarvel::keys {

// ---- Keys of the chunking parameters, in insertion order ----------------------------
inline constexpr const char* kTemperature = "temperature";
inline constexpr const char* kTopP = "top_p";
inline constexpr const char* kSeed = "seed";
inline constexpr const char* kTimeout = "timeout";
inline constexpr const char* kVerbose = "verbose";
inline constexpr const char* kProvider = "provider";
inline constexpr const char* kTextModel = "text_model";    // the document text request
inline constexpr const char* kTableModel = "table_model";  // every table request
inline constexpr const char* kEncodingModel = "encoding_model";  // tokenizer of all counts
inline constexpr const char* kChunkingPrompt = "chunking_prompt";    // text request prompt
inline constexpr const char* kExtraItems = "extra_items";            // stored, read by none
inline constexpr const char* kSecondaryPrompt = "secondary_prompt";  // table prompts
inline constexpr const char* kFixedPrompt1 = "fixed_prompt_1";  // head of the sample prompt
inline constexpr const char* kFixedPrompt2 = "fixed_prompt_2";  // tail of the sample prompt
inline constexpr const char* kUseCache = "use_cache";           // result cache switch

// ---- Keys of the result of process() and of a chunk set -----------------------------
inline constexpr const char* kResultChunks = "chunks";
inline constexpr const char* kResultChunkSets = "chunk_sets";
inline constexpr const char* kResultTotal = "total_cost";
inline constexpr const char* kSetIndex = "set_index";
inline constexpr const char* kSetChunkIndices = "chunk_indices";
inline constexpr const char* kSetContent = "content";

// ---- Markers -------------------------------------------------------------------------
// A table, an image and a page are written into the document text as
// "[📋 Table 3]", "[🖼️ Image 2]" and "[📄 Page 5]": the marker, the number, the end.
// The image emoji is U+1F5BC with its variation selector U+FE0F. In each pattern,
// group 1 is the number.
inline constexpr const char* kTableMarker = "[\U0001F4CB Table ";
inline constexpr const char* kTableMarkerPattern = "\\[\U0001F4CB Table (\\d+)\\]";
inline constexpr const char* kImageMarker = "[\U0001F5BC\uFE0F Image ";
inline constexpr const char* kImageMarkerPattern = "\\[\U0001F5BC\uFE0F Image (\\d+)\\]";
// Splits texts at image markers; it holds no group, so a split adds no extra pieces.
inline constexpr const char* kImageSplitPattern = "\\[\U0001F5BC\uFE0F Image \\d+\\]";
inline constexpr const char* kPageMarker = "[\U0001F4C4 Page ";
inline constexpr const char* kPageMarkerPattern = "\\[\U0001F4C4 Page (\\d+)\\]";
// Closes a table, an image and a page marker alike.
inline constexpr const char* kMarkerEnd = "]";
// Both go unescaped into a regular expression: they hold no pattern characters.
inline constexpr const char* kStandaloneMarker = "<\U0001F5BC\uFE0F image>";
inline constexpr const char* kImageSectionEnd = "<\U0001F5BC\uFE0F end of image>";

// Starting values of the run's numbers.
inline constexpr long kStartTokenBudget = 4000;
inline constexpr long kMinSetTokens = 500;
inline constexpr long kMaxSetTokens = 7000;

// ---- Directory creation --------------------------------------------------------------
inline constexpr const char* kDirCreateError = "Could not create the directory {path}: {error}";

// ---- Table trees ------------------------------------------------------------------------
// Lines of a table tree that are no nodes, after stripping: a code fence and the marker
// line a model may put first. The tree writer of the table check avoids them as headings.
inline constexpr const char* kTreeFenceLine = "```";
inline constexpr const char* kTreeMarkerLine = "Table tree:";
// A table tree is cut into lines at line feeds only.
inline constexpr const char* kTreeLineEnd = "\n";

}  // namespace vusk::quarvel::keys
