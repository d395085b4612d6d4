// Fixed texts of the model requests, the records budget check and the answer parser.
// The keys of the chunking parameters are the pipeline's (pipeline/constants.h).
#pragma once

namespace vusk::quarvel::requests {

// The chat-completion request, in litellm's chat format.
inline constexpr const char* kRoleKey = "role";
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
inline constexpr const char* kContent = "content";
inline constexpr const char* kHiddenParams = "_hidden_params";
inline constexpr const char* kCostKey = "response_cost";
inline constexpr double kNoCost = 0.0;

// The text request's answer: arrows and tabs become one indentation step each.
inline constexpr const char* kArrow = "\u2192";
inline constexpr const char* kTab = "\t";
inline constexpr const char* kAnswerTabText = "    ";

inline constexpr const char* kTextProgressParts[3] = {"Sending the document text to ", " model ",
                                                      "."};
inline constexpr const char* kTableProgressParts[3] = {"Sending a table to ", " model ", "."};
inline constexpr const char* kNoCostNotice = "The model response reported no usable cost.";

// Marker counts appended to the text prompt: page, table and image counts between them.
inline constexpr const char* kMarkerCountParts[4] = {
    "\n\nThe text holds ", " page markers, ", " table markers and ",
    " image markers; keep every one of them, unchanged, in your answer."};

// Records budget check notices: lead and closing texts (middle text for the last two).
inline constexpr const char* kRecordCountNotice[2] = {"The table has ", " records."};
inline constexpr const char* kRecordsEstimateNotice[2] = {"The records take about ", " tokens."};
inline constexpr const char* kPromptEstimateNotice[2] = {"The prompt takes about ", " tokens."};
inline constexpr const char* kFitsNotice[3] = {"Records and prompt take ",
                                               " tokens, within the limit of ", " tokens."};
inline constexpr const char* kExceedsNotice[3] = {"Records and prompt take ",
                                                  " tokens, over the limit of ", " tokens."};

// The answer parser.
namespace parser {
inline constexpr const char* kFenceMarker = "```";
// A whole fence line, with or without a language tag; `$` of multi-line mode stops
// before "\n" only, so a CRLF line end is part of the line.
inline constexpr const char* kFencePattern = "^```[ \\t]*[A-Za-z0-9_+.-]*[ \\t\\r]*$";
// The outermost JSON object of an answer with prose around it. No group.
inline constexpr const char* kExtractPattern = "\\{.*\\}";
// Trailing commas before a closing bracket or brace.
inline constexpr const char* kCleanupPattern1 = ",(\\s*[\\]}])";
inline constexpr const char* kCleanupReplacement1 = "\\1";
// Typographic double quotes.
inline constexpr const char* kCleanupPattern2 = "[\u201c\u201d]";
inline constexpr const char* kCleanupReplacement2 = "\"";
inline constexpr const char* kApostrophe = "'";
inline constexpr const char* kDoubleQuote = "\"";
// Python's None, True and False in value position, as a model answering with a dict
// writes them, and their JSON spellings.
inline constexpr const char* kReplacedText = ": None";
inline constexpr const char* kReplacementText = ": null";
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

inline constexpr const char* kFenceLead = "Could not remove the code fence of the model answer: ";
inline constexpr const char* kExtractLead = "Could not extract the JSON part of the model answer: ";
inline constexpr const char* kCleanup1Lead = "Could not drop trailing commas in the model answer: ";
inline constexpr const char* kCleanup2Lead =
    "Could not replace typographic quotes in the model answer: ";
inline constexpr const char* kQuotesLead = "Could not replace single quotes in the model answer: ";
inline constexpr const char* kReplaceLead = "Could not replace Python nulls in the model answer: ";

inline constexpr const char* kEmptyNotice = "The model answer is empty.";
inline constexpr const char* kListDecodeNotice[2] = {
    "The bracketed model answer is not valid JSON (", "); splitting it at commas."};
inline constexpr const char* kValueDecodeNotice[2] = {"The model answer is not valid JSON (",
                                                      ")."};
inline constexpr const char* kNoResultNotice = "Nothing could be read from the model answer: ";
}  // namespace parser

}  // namespace vusk::quarvel::requests
