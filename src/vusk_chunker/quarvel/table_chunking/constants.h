// Fixed texts of the table stage: reading an HTML table, the header request, the
// records, the table-tree request. The keys of the chunking parameters are in run/keys.h,
// the chat format and litellm's names in requests/constants.h.
#pragma once

#include <cstddef>

namespace vusk::quarvel::table_chunking {

// ---- Reading the HTML --------------------------------------------------------------
// html.parser misreads omitted end tags (<tr><td>a<td>b<tr>... puts all cells in one row).
inline constexpr const char* kParserName = "lxml";
inline constexpr const char* kRowTag = "tr";
inline constexpr const char* kHeaderCellTag = "th";
inline constexpr const char* kDataCellTag = "td";
inline constexpr const char* kHeadSectionTag = "thead";
inline constexpr const char* kBodySectionTag = "tbody";
// Footer rows are data, read after the body wherever the source puts them.
inline constexpr const char* kFootSectionTag = "tfoot";
inline constexpr const char* kTableTag = "table";
inline constexpr const char* kColspanAttr = "colspan";
inline constexpr const char* kRowspanAttr = "rowspan";
inline constexpr const char* kLineBreakTag = "br";
// Elements a browser sets apart from the text around them; inline elements (b, span,
// sub, a, ...) join their text to their neighbours' with no blank added. The table's
// own parts (tr, td, th, the sections) count as such too.
inline constexpr const char* kBlockTags[] = {
    "address", "article", "aside", "blockquote", "caption", "center", "colgroup", "dd",
    "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "li",
    "legend", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "ul"};
// Put at a line break and around a block element; then every run of whitespace of the
// cell's text becomes this one blank.
inline constexpr const char* kCellTextBreak = " ";
inline constexpr const char* kCellTextJoiner = " ";
// The largest colspan a cell may have; a larger one counts as this.
inline constexpr long kMaxColspan = 1000;
// The most cells the padded rows of one table may hold, so that spans of a hostile
// table cannot allocate without bound (a 2000-row, 8-column table holds 16,000).
inline constexpr std::size_t kMaxTableCells = 5000000;

// Column names of a table without header rows; position counts from 0.
inline constexpr const char* kGeneratedColumnName = "column_{position}";

// ---- Messages of html_table_to_records ---------------------------------------------
// The whole function's error: this, then the inner error's text.
inline constexpr const char* kRecordsFailure = "Could not read table {table_number} into records: ";
inline constexpr const char* kNoRows = "The table has no rows.";
inline constexpr const char* kNoDataRows = "The table has no data rows.";
inline constexpr const char* kNoRowsLeft =
    "The table has no data rows left once the model's header rows are removed.";
inline constexpr const char* kTooManyCells =
    "The table's rows and spans make more than {limit} cells.";
inline constexpr const char* kEmptyHeaderAnswer =
    "The model gave no answer about the table's header.";
inline constexpr const char* kHeaderAnswerNotMapping =
    "The model's answer about the table's header is not a JSON object.";
inline constexpr const char* kHeaderAnswerIncomplete =
    "The model's answer about the table's header lacks header_row_count, first_row_is_header "
    "or table_layout.";
inline constexpr const char* kHeaderRetryNotice =
    "The header request timed out after {timeout} seconds; sending it again (attempt {attempt}).";
inline constexpr const char* kRecordsProgress = "Read table {table_number} into records.";

// Debug lines (diagnostics only).
inline constexpr const char* kDebugStart = "Reading the rows of table {table_number}.";
inline constexpr const char* kDebugRowsRead =
    "Table {table_number}: header rows: {header_count}, data rows: {data_count}.";
inline constexpr const char* kDebugTableBuilt =
    "Table {table_number}: built a table of rows: {row_count}, columns: {column_count}.";
inline constexpr const char* kDebugAnswer =
    "Header answer: header_row_count={header_row_count}, first_row_is_header="
    "{first_row_is_header}, table_layout={table_layout}.";
inline constexpr const char* kDebugDropRows =
    "Table {table_number}: leading rows removed: {count}.";
inline constexpr const char* kDebugLayout =
    "Table {table_number}: reshaping by the layout {layout}.";
inline constexpr const char* kDebugPromote =
    "Table {table_number}: the first row becomes the column names.";
inline constexpr const char* kDebugPromoted =
    "Table {table_number}: columns after the header step: {columns}.";
inline constexpr const char* kDebugDedupe =
    "Table {table_number}: renaming repeated column names: {columns}.";

// ---- The header answer ------------------------------------------------------------
inline constexpr const char* kHeaderRowCountKey = "header_row_count";
inline constexpr const char* kFirstRowIsHeaderKey = "first_row_is_header";
inline constexpr const char* kTableLayoutKey = "table_layout";
inline constexpr const char* kLayoutPlain = "plain";
inline constexpr const char* kLayoutRowPairs = "row_pairs";
inline constexpr const char* kLayoutHeaderRow = "header_row";

// ---- Reshaping into records --------------------------------------------------------
// Columns of the second row of a row pair.
inline constexpr const char* kSecondRowColumnName = "{column} (2nd row)";
// A repeated column name gets this and a counter: Name, Name_1, Name_2.
inline constexpr const char* kRepeatSeparator = "_";
inline constexpr const char* kRecordsOrient = "records";
inline constexpr const char* kUnknownLayout =
    "The table layout {layout} is not one of plain, row_pairs and header_row.";
// The layout step's error: this, then the inner error's text.
inline constexpr const char* kLayoutFailure = "Could not reshape the table by its layout: ";

// ---- The header request ------------------------------------------------------------
inline constexpr const char* kHeaderInstruction =
    "You look at the first rows of a table taken from a document and tell how its header "
    "is laid out. Answer with one JSON object and nothing else.";
inline constexpr const char* kHeaderQuestion =
    "Header rows of the table: {header_count}. The first of them (at most three; \"...\" "
    "stands for the rest):\n{header_sample}\n\n"
    "The first data rows (at most five):\n{data_sample}\n\n"
    "Each row is a list of its cell texts. Answer with one JSON object with exactly these "
    "three entries:\n"
    "\"header_row_count\": the number of leading rows of the data rows shown that are titles "
    "or further header lines to be discarded rather than data, not counting the header rows "
    "shown above; 0 when the data starts with the first data row.\n"
    "\"first_row_is_header\": true when the first data row left after those holds the "
    "column names, else false.\n"
    "\"table_layout\": \"plain\" when each remaining row is one record; \"row_pairs\" when "
    "each record takes two consecutive rows; \"header_row\" when the first remaining row "
    "holds the column names and each later row is one record.\n"
    "Example: {\"header_row_count\": 0, \"first_row_is_header\": false, \"table_layout\": "
    "\"plain\"}";
inline constexpr const char* kOmissionMarker = "...";
inline constexpr std::size_t kHeaderSampleRows = 3;
inline constexpr std::size_t kDataSampleRows = 5;
inline constexpr const char* kHeaderRequestNotice =
    "Asking the {provider} model {model} how the table's header is laid out.";
// The header request's error other than a time-out: this, then the inner error's text.
inline constexpr const char* kHeaderRequestFailure =
    "The header request for table {table_number} failed: ";

// Both requests: a cost litellm could not give counts as nothing.
inline constexpr const char* kNoCostNotice =
    "The model response reported no usable cost; it counts as 0.0.";

// ---- process_html_table ------------------------------------------------------------
inline constexpr const char* kStageStart =
    "Building the tree of table {table_number} from its records.";
inline constexpr const char* kWholeTableNotice =
    "Table {table_number} fits one request: sending all its records.";
inline constexpr const char* kSampledNotice =
    "Table {table_number} is too large for one request: sending its first records.";
inline constexpr std::size_t kSampleSize = 5;
inline constexpr const char* kSampleRefusal =
    "The prompt for a sample of a table needs a head and a tail, and one of them is empty.";
// Between the sample's JSON text and the prompt's tail.
inline constexpr const char* kPromptJoiner = "\n\n";
inline constexpr const char* kSampleInstruction =
    "You tell how the rows of a table are to be grouped into a tree. Answer with one JSON "
    "object and nothing else.";
inline constexpr const char* kWholeRequestNotice =
    "Sending the records of a table to {provider} model {model}.";
inline constexpr const char* kSampleRequestNotice =
    "Sending a sample of a table to {provider} model {model}.";
// The stage's two errors: this, then the inner error's text.
inline constexpr const char* kTreeRequestFailure =
    "Could not get the tree of table {table_number}: ";
inline constexpr const char* kTreeCheckFailure =
    "Could not build the tree of table {table_number} from the model's answer: ";

}  // namespace vusk::quarvel::table_chunking
