// Fixed texts of structure parsing and merging: record keys, labels, notices and
// messages. A message that wraps an inner error names it {error}.
#pragma once

#include "quarvel/run/keys.h"

namespace vusk::quarvel::structure::text {

// ---- Record keys ----------------------------------------------------------------------
// A text node of the indented content, and a table-row record of the merge (which adds
// the chunk key of the table label), read through the same two keys.
inline constexpr const char* kNodeText = "text";
inline constexpr const char* kNodeIndent = "indent";
// A line of a table tree.
inline constexpr const char* kTableNodeText = "text";
inline constexpr const char* kTableNodeLevel = "level";

// ---- Labels of a chunk ----------------------------------------------------------------
inline constexpr const char* kTableLabel = "table_{number}";
inline constexpr const char* kImageLabel = "image_{number}";
inline constexpr const char* kPageLabel = "page_{number}";

// ---- Parsing --------------------------------------------------------------------------
inline constexpr const char* kParseProgress = "Parsing the indented content and the table trees";
inline constexpr const char* kTextStructureError = "Could not parse the indented content: {error}";
inline constexpr const char* kTableStructureError = "Could not parse the table trees: {error}";
inline constexpr const char* kNodeBuildingError =
    "Could not read the lines of the indented content: {error}";
inline constexpr const char* kCorrectionError =
    "Could not correct the indentation of the indented content: {error}";

// Table trees: lines are cut at LF only; fence lines and the marker line are no nodes.
using keys::kTreeLineEnd;
using keys::kTreeMarkerLine;
inline constexpr const char* kFenceLine = keys::kTreeFenceLine;
inline constexpr long kTreeLevelWidth = 4;  // leading whitespace characters per level
inline constexpr const char* kAbsentTree = "A table has no table tree (None)";
inline constexpr const char* kTreeParseError = "Could not read a table tree: {error}";

// ---- The merge and its table insertion ------------------------------------------------
inline constexpr const char* kMergeStart = "Merging {tables} table trees into {nodes} text nodes";
inline constexpr const char* kBlankNodeNotice = "Skipped a blank text node";
inline constexpr const char* kTableMarkerNotice = "Found a table marker";
inline constexpr const char* kTableNumberError =
    "Could not read the table number of \"{text}\": {error}";
inline constexpr const char* kNoTableNumber = "no match of the table marker pattern";
inline constexpr const char* kTableLine = "Inserting table {number} ({count} table trees)";
inline constexpr const char* kTableStageError = "Could not insert table {number}: {error}";
inline constexpr const char* kMissingTable =
    "There is no table tree for table {number} (looked up as {type_name})";
inline constexpr const char* kRepeatedTable =
    "The outline repeats the marker of table {number}; the table stands at its first marker "
    "only.";
inline constexpr const char* kEmptyTable = "The table tree of table {number} has only blank lines";
inline constexpr const char* kInsertionStageError = "Table insertion failed: {error}";

// ---- Image and stand-alone markers ----------------------------------------------------
// One capturing group around the three markers; the two fixed texts go in unescaped.
inline constexpr const char* kMarkerSplitPattern = "({image}|{standalone}|{section_end})";
inline constexpr const char* kMergedCount = "Merged records: {count}";
inline constexpr const char* kImageNotice = "Found an image marker";
inline constexpr const char* kStandaloneNotice = "Found a stand-alone image marker";
inline constexpr const char* kSectionEndNotice = "Found the end of an image section";
inline constexpr const char* kImageNumberError =
    "Could not read the image number of \"{text}\": {error}";
inline constexpr const char* kNoImageNumber = "no match of the image marker pattern";
inline constexpr const char* kStandaloneMessage =
    "A stand-alone image marker shares its text with other text";
inline constexpr const char* kSectionEndMessage =
    "An end-of-image marker shares its text with other text";
inline constexpr const char* kMarkerSummary = "Removed the image markers from the chunks";
inline constexpr const char* kMarkerStageError = "Image marker splitting failed: {error}";
inline constexpr const char* kSplitError = "Could not split a text at its page marker: {error}";

// ---- Page markers ---------------------------------------------------------------------
inline constexpr const char* kPageNotice = "Found a page marker";
inline constexpr const char* kPageMarkerNoMatch =
    "The text \"{text}\" holds the page marker texts but no page marker";
inline constexpr const char* kNoPageNumber = "no match of the page marker pattern";
inline constexpr const char* kMarkerMissing = "The page marker of \"{text}\" matched an empty text";
inline constexpr const char* kPageNumberError =
    "Could not read the page number of \"{text}\": {error}";
inline constexpr const char* kPageLabelNotice = "Page label: {label}";
inline constexpr const char* kBeforePartNotice = "Before the marker of {label}: \"{text}\"";
inline constexpr const char* kAfterPartNotice = "After the marker of {label}: \"{text}\"";
inline constexpr const char* kPageSummary = "Split the chunks at their page markers";
inline constexpr const char* kPageStageError = "Page marker splitting failed: {error}";

// ---- Levels and numbering -------------------------------------------------------------
inline constexpr const char* kLevelStageError = "Could not set the chunk levels: {error}";
inline constexpr const char* kLevelSummary = "Chunks: {count}";

}  // namespace vusk::quarvel::structure::text
