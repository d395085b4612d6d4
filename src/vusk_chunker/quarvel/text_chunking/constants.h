// Fixed texts of the document text chunking: the result cache, the notices and the
// errors of the text and table stages.
#pragma once

#include <cstddef>

namespace vusk::quarvel::text_chunking::text {

// ---- Re-indentation ----------------------------------------------------------------
// A marker line goes this many spaces deeper than the line above it.
inline constexpr std::size_t kIndentStep = 4;
inline constexpr const char* kLineSeparator = "\n";

// ---- Result cache --------------------------------------------------------------------
// The folder beside the archive: the archive's file name without ".zip", then this.
inline constexpr const char* kArchiveSuffix = ".zip";
inline constexpr const char* kCacheFolderSuffix = "_chunk_cache";
inline constexpr const char* kTextCacheFile = "indented_content.txt";
inline constexpr const char* kTableCacheFile = "tabletrees.json";
inline constexpr const char* kCacheEncoding = "utf-8";
// Any str the model can give, a lone surrogate included, is stored and read back as it is.
inline constexpr const char* kCacheErrors = "surrogatepass";
// Written under a temporary name in the folder first (the final name, this separator, a
// random part, the suffix), then moved onto the final name.
inline constexpr const char* kTempFileSeparator = ".";
inline constexpr const char* kTempFileSuffix = ".tmp";

inline constexpr const char* kTextCacheReadNotice = "Reading the cached text result: {path}";
inline constexpr const char* kTextCacheBlankNotice =
    "The cached text result is blank and is not used: {path}";
inline constexpr const char* kTableCacheReadNotice = "Reading the cached table results: {path}";
inline constexpr const char* kTableCacheMissingNotice = "The table results are not cached.";
inline constexpr const char* kTextCacheWriteNotice = "Caching the text result: {path}";
inline constexpr const char* kTableCacheWriteNotice = "Caching the table results: {path}";
// {error}: why reading failed (bytes that are not UTF-8, JSON cut short, ...).
inline constexpr const char* kCacheUnreadableNotice =
    "The cached result cannot be read and is not used: {path} ({error})";
// The {error} of that notice for a pipe, a device, a directory, or a link to one.
inline constexpr const char* kCacheNotRegularFile = "not a regular file";
inline constexpr const char* kCacheWriteError = "Could not write the result cache: {error}";
inline constexpr const char* kCacheRemovedNotice =
    "The cached results led to this failure and were removed: {folder}";
inline constexpr const char* kDoneNotice = "Document text chunking done.";
inline constexpr const char* kEmptyContentError = "The outline of the document text is empty.";
// {numbers}: the lost table numbers, ascending, joined by kTableNumberSeparator.
inline constexpr const char* kLostTableMarkersError =
    "The outline of the document text lost the markers of these tables: {numbers}. Without "
    "them their table trees would be dropped.";
// {numbers}: table numbers that the outline's markers name but the archive does not hold.
inline constexpr const char* kUnknownTableMarkersError =
    "The outline of the document text holds markers of tables the document does not have: "
    "{numbers}.";
inline constexpr const char* kTableNumberSeparator = ", ";
// A cached outline made for another version of the document (re-converted under the same
// name): {difference} is what its markers lack and name in excess.
inline constexpr const char* kTextCacheStaleNotice =
    "The cached text result does not match the document's tables and is not used: {path} "
    "({difference})";
inline constexpr const char* kMarkersLackTables = "its markers lack tables: {numbers}";
inline constexpr const char* kMarkersNameOtherTables =
    "its markers name tables the document does not have: {numbers}";
inline constexpr const char* kMismatchSeparator = "; ";
inline constexpr const char* kTableCacheStaleNotice =
    "The cached table results belong to that text and are not used either: {path}";
// The {error} of the unreadable-cache notice for a table file of another shape.
inline constexpr const char* kTableCacheNotObject = "it holds a JSON {type}, not an object";
inline constexpr const char* kTableCacheBadKey = "its key {key} is not a table number";
inline constexpr const char* kTableCacheNotText =
    "its entry for table {number} is a JSON {type}, not a text";
inline constexpr const char* kTableCacheMissing =
    "it holds no table tree for these tables of the document: {numbers}";
inline constexpr const char* kTableCacheOtherTables =
    "it holds table trees of tables the document does not have: {numbers}";

// ---- Text stage ----------------------------------------------------------------------
inline constexpr const char* kMarkerOnlyNotice =
    "The document text is a single table marker and is taken as it is: {content}";
inline constexpr const char* kTextOverLimitError =
    "The document text takes about {estimate} tokens, over the limit of {limit} tokens of "
    "one model request.";
inline constexpr const char* kTextEstimateNotice =
    "The document text takes about {estimate} tokens.";
inline constexpr const char* kTextAnsweredNotice = "The model answered the text request.";
inline constexpr const char* kTextTimeoutNotice =
    "The text request timed out after {timeout} seconds; making attempt {attempt}.";
inline constexpr const char* kTextRequestErrorPrefix = "The text request failed: ";

// ---- Table stage ---------------------------------------------------------------------
inline constexpr const char* kTableProgressNotice =
    "Processing table {table_number} of the document's {table_count} tables.";
inline constexpr const char* kDirectTimeoutNotice =
    "The request for the table timed out after {timeout} seconds; making attempt {attempt}.";
inline constexpr const char* kRecordsTimeoutNotice =
    "Processing the table as records timed out after {timeout} seconds; making attempt "
    "{attempt}.";
inline constexpr const char* kTableFailureNotice =
    "Table {table_number} of the document's {table_count} tables failed: {error}";
inline constexpr const char* kTableAnswerNotTextError =
    "The answer for the table is not a text: {answer}";
inline constexpr const char* kTableAnswerNoTreeError =
    "The answer for the table holds no table tree.";
inline constexpr const char* kTableCountError =
    "Not every one of the document's {table_count} tables has a table tree.";

}  // namespace vusk::quarvel::text_chunking::text
