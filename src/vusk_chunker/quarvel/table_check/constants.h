// Fixed texts of the table answer check: the names in the model's answer, its refusal
// messages, the diagnostics and the lines of the table tree.
#pragma once

#include "quarvel/run/keys.h"

namespace vusk::quarvel::table_check {

// ---- The model's answer: one JSON object with these entries -------------------------
// The names the sample prompt asks for; "key" is taken when a model shortens the first.
inline constexpr const char* kKeyColumnName = "key_column";
inline constexpr const char* kKeyColumnAltName = "key";
inline constexpr const char* kSumSwitchName = "sum_values";
inline constexpr const char* kSumColumnsName = "sum_columns";

// Every refusal and every failure of reading the answer leaves as this one error.
inline constexpr const char* kAnswerError =
    "Could not read the model's directives for a large table: {error} (expected one JSON "
    "object with \"key_column\", \"sum_values\" and \"sum_columns\")";
inline constexpr const char* kErrorField = "{error}";

inline constexpr const char* kEmptyAnswer = "The model's answer about the table is empty.";
inline constexpr const char* kNotAMapping =
    "The model's answer about the table is not a JSON object.";
inline constexpr const char* kNoKeyColumn =
    "The model's answer about the table names no key column.";
inline constexpr const char* kNoSumEntries =
    "The model's answer about the table does not say which columns to add up.";

// ---- Diagnostics (printed only in debug mode) ---------------------------------------
inline constexpr const char* kCheckStartNotice =
    "Checking the model's directives for table {table_number}.";
inline constexpr const char* kDirectivesNotice =
    "Key column {key_column}, sums {sum_switch}, sum columns {sum_columns}.";
inline constexpr const char* kKeyColumnNotice =
    "Looking for the key column {key_column} in the first record.";
inline constexpr const char* kKeyValuesNotice =
    "Collecting the key values of table {table_number}.";
inline constexpr const char* kNoSharedKeysNotice =
    "Every record of table {table_number} has a key value of its own.";
inline constexpr const char* kConflictNotice =
    "Records of table {table_number} that share a key value disagree: {key_conflict}.";
inline constexpr const char* kSubkeyNeededNotice =
    "The key column alone does not tell the records apart; choosing a second column.";
inline constexpr const char* kSubkeyNotice = "Second column: {subkey_column}.";
inline constexpr const char* kGroupBySubkeyNotice =
    "Grouping the records of table {table_number} by key value and second column.";
inline constexpr const char* kGroupByKeyNotice =
    "Grouping the records of table {table_number} by key value.";
inline constexpr const char* kGroupedNotice = "Grouped the records of table {table_number}.";
inline constexpr const char* kFlatNotice =
    "The key column is not a column of the table; every field becomes a line of its own.";

// ---- Grouping ------------------------------------------------------------------------
// The key value of a record that lacks the key column, wherever one is needed.
inline constexpr const char* kMissingKeyValue = "(no key value)";
// Between a key value and the second column's value in a group's label.
inline constexpr const char* kSubkeySeparator = " / ";

// ---- Lines of the table tree ----------------------------------------------------------
// A group's heading is its label at the top level; the group's lines are one level (four
// spaces) below it, as the table-tree parser reads depth from leading spaces.
inline constexpr const char* kHeadingLine = "{label}";
// A label the parser would skip (blank, a fence, the marker line) still gets a heading.
inline constexpr const char* kHiddenLabelHeading = "{key_column}: \"{label}\"";
inline constexpr const char* kFieldLine = "    {column}: {value}";
inline constexpr const char* kSumLine = "    {column} (total): {total}";
// Without a usable key column every field is a top-level line.
inline constexpr const char* kFlatLine = "{column}: {value}";
inline constexpr const char* kLineSeparator = "\n";

// Lines the table-tree parser skips after stripping them.
using keys::kTreeMarkerLine;
inline constexpr const char* kFenceLine = keys::kTreeFenceLine;

// ---- Sums ----------------------------------------------------------------------------
// Amounts written with a decimal comma are read with a point.
inline constexpr const char* kDecimalComma = ",";
inline constexpr const char* kDecimalPoint = ".";
// round(x, n) leaves every float as it is for n above this (float.__round__'s limit).
inline constexpr long kMaxRoundPlaces = 323;

}  // namespace vusk::quarvel::table_check
