// Fixed texts of the model requests, the records budget check and the answer parser.
// The keys of the chunking parameters are the pipeline's (pipeline/constants.h).
#pragma once

namespace vusk::quarvel::requests {

// The chat-completion request, in litellm's chat format.
inline constexpr const char* kRoleKey = "role";
// A chat message's text: the key of a message sent, the attribute of the answer's.
inline constexpr const char* kContentKey = "content";
inline constexpr const char* kInstructionRole = "system";
inline constexpr const char* kInputRole = "user";
inline constexpr const char* kModelSeparator = "/";

inline constexpr const char* kCompletion = "completion";
inline constexpr const char* kDropParams = "drop_params";
inline constexpr const char* kArgModel = "model";
inline constexpr const char* kArgMessages = "messages";
inline constexpr const char* kArgTimeout = "timeout";
inline constexpr const char* kArgTemperature = "temperature";
inline constexpr const char* kArgTopP = "top_p";
inline constexpr const char* kArgSeed = "seed";

// Where the answer and its cost are in litellm's response. litellm reports the
// request's price under this key of _hidden_params (None when it cannot price the model).
inline constexpr const char* kChoices = "choices";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kHiddenParams = "_hidden_params";
inline constexpr const char* kCostKey = "response_cost";
inline constexpr double kNoCost = 0.0;

// The text request's answer: arrows and tabs become one indentation step each.
inline constexpr const char* kArrow = "\u2192";
inline constexpr const char* kTab = "\t";
inline constexpr const char* kAnswerTabText = "    ";

inline constexpr const char* kTextProgress = "Sending the document text to {provider} model {model}.";
inline constexpr const char* kTableProgress = "Sending a table to {provider} model {model}.";
inline constexpr const char* kNoCostNotice = "The model response reported no usable cost.";

// Appended to the text prompt: the counts of the markers in the document text.
inline constexpr const char* kMarkerCounts =
    "\n\nThe text holds {pages} page markers, {tables} table markers and {images} image "
    "markers; keep every one of them, unchanged, in your answer.";

// Notices of the records budget check.
inline constexpr const char* kRecordCountNotice = "The table has {count} records.";
inline constexpr const char* kRecordsEstimateNotice = "The records take about {tokens} tokens.";
inline constexpr const char* kPromptEstimateNotice = "The prompt takes about {tokens} tokens.";
inline constexpr const char* kFitsNotice =
    "Records and prompt take {total} tokens, within the limit of {limit} tokens.";
inline constexpr const char* kExceedsNotice =
    "Records and prompt take {total} tokens, over the limit of {limit} tokens.";

// The answer parser.
namespace parser {
inline constexpr const char* kFenceMarker = "```";
// Every pattern runs in time linear in the answer: a model answer is no trusted input.
// A whole fence line, with or without a language tag; `$` of multi-line mode stops
// before "\n" only, so a CRLF line end is part of the line. The runs are possessive: a
// line matches just when its runs, each as long as it goes, reach the line end, and
// without that a long run of blanks and carriage returns is tried at every split.
inline constexpr const char* kFencePattern = "^```[ \\t]*+[A-Za-z0-9_+.-]*+[ \\t\\r]*+$";
// The outermost JSON object of an answer with prose around it: from the first "{" to
// the last "}" after it, as the greedy `\{.*\}` finds it. Anchored, so it is tried
// once, not again from every later "{" (quadratic in unmatched braces). One group.
inline constexpr const char* kExtractPattern = "\\A[^{]*+(\\{.*\\})";
// Trailing commas before a closing bracket or brace.
inline constexpr const char* kTrailingCommaPattern = ",(\\s*+[\\]}])";
inline constexpr const char* kTrailingCommaReplacement = "\\1";
// Typographic double quotes become plain ones, and so do single quotes.
inline constexpr const char* kTypographicQuotePattern = "[\u201c\u201d]";
inline constexpr const char* kApostrophe = "'";
inline constexpr const char* kDoubleQuote = "\"";
// Python's None, True and False in value position, as a model answering with a dict
// writes them, and their JSON spellings.
inline constexpr const char* kPythonNull = ": None";
inline constexpr const char* kJsonNull = ": null";
inline constexpr const char* kPythonTrue = ": True";
inline constexpr const char* kJsonTrue = ": true";
inline constexpr const char* kPythonFalse = ": False";
inline constexpr const char* kJsonFalse = ": false";

inline constexpr const char* kListOpen = "[";
inline constexpr const char* kListClose = "]";
inline constexpr const char* kListSeparator = ",";
inline constexpr const char* kQuoteChars = "\"'";
inline constexpr const char* kLineSeparator = "\n";
inline constexpr const char* kStatementPrefix = "df.";
inline constexpr const char* kAssignment = "=";

// The generic errors of the preparation steps; {error} is the inner error's text.
inline constexpr const char* kFenceError = "Could not remove the code fence of the model answer: {error}";
inline constexpr const char* kExtractError =
    "Could not extract the JSON part of the model answer: {error}";
inline constexpr const char* kTrailingCommaError =
    "Could not drop trailing commas in the model answer: {error}";
inline constexpr const char* kTypographicQuoteError =
    "Could not replace typographic quotes in the model answer: {error}";
inline constexpr const char* kSingleQuoteError =
    "Could not replace single quotes in the model answer: {error}";
inline constexpr const char* kPythonNullError =
    "Could not replace Python nulls in the model answer: {error}";

// Diagnostics of a run in debug mode.
inline constexpr const char* kEmptyNotice = "The model answer is empty.";
inline constexpr const char* kListDecodeNotice =
    "The bracketed model answer is not valid JSON ({error}); splitting it at commas.";
inline constexpr const char* kValueDecodeNotice = "The model answer is not valid JSON ({error}).";
inline constexpr const char* kNoResultNotice = "Nothing could be read from the model answer: {answer}";
}  // namespace parser

}  // namespace vusk::quarvel::requests
