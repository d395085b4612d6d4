// Fixed texts of the pipeline entry: the caller's configuration keys, the pipeline's
// messages, prompts and archive layout. The names every stage shares are in run/keys.h.
#pragma once

#include "quarvel/run/keys.h"

namespace vusk::quarvel::pipeline::text {

using namespace vusk::quarvel::keys;

// ---- Keys of the caller's model configuration ---------------------------------------
inline constexpr const char* kCfgProvider = "provider";
inline constexpr const char* kCfgModel = "model";
inline constexpr const char* kCfgVerbose = "verbose";
inline constexpr const char* kCfgTemperature = "temperature";
inline constexpr const char* kCfgTopP = "top_p";
inline constexpr const char* kCfgTimeout = "timeout";
inline constexpr const char* kCfgChunkingPrompt = "chunking_prompt";
inline constexpr const char* kCfgExtraItems = "extra_items";
inline constexpr const char* kCfgSecondaryPrompt = "secondary_prompt";
inline constexpr const char* kCfgUseCache = "use_cache";
// Sub-entries of a `model` mapping.
inline constexpr const char* kCfgTextModel = "text_model";
inline constexpr const char* kCfgTableModel = "table_model";
inline constexpr const char* kCfgEncodingModel = "encoding_model";
inline constexpr const char* kCfgBudgetModel = "budget_model";

// Defaults of the configuration; the seed is not configurable.
inline constexpr double kDefaultTemperature = 0.0;
inline constexpr double kDefaultTopP = 1.0;
inline constexpr long kDefaultTimeout = 600;
inline constexpr long kSeedValue = 42;
inline constexpr double kBudgetShare = 0.8;  // of the model's maximum token count

// ---- Messages of process() and of the chunking parameters ---------------------------
inline constexpr const char* kProcessError = "Document processing failed: {error}";

inline constexpr const char* kEmptyConfig =
    "The model configuration is empty: it needs at least a 'provider' and a 'model' entry.";
// {config}: the configuration as JSON, indented by kConfigJsonIndent.
inline constexpr const char* kMissingProvider =
    "The model configuration has no 'provider' entry: {config}";
inline constexpr const char* kMissingModel = "The model configuration has no 'model' entry: {config}";
inline constexpr const char* kBadModel =
    "The 'model' entry of the model configuration must be a model name or a mapping with "
    "'text_model', 'table_model', 'encoding_model' and 'budget_model', not {type}";
inline constexpr long kConfigJsonIndent = 4;
inline constexpr const char* kBudgetSet = "Token budget for {model}: {limit}";
inline constexpr const char* kBudgetKept =
    "Token budget for {model} stays at its default, the model's size is unknown: {error}";
// litellm's own text for a model it has not mapped points at its price file, which a
// user of this package does not edit; this says what such a user can do instead.
inline constexpr const char* kBudgetUnknownModel =
    "Token budget for {model} stays at its default of {limit} tokens: litellm does not know "
    "the model's size. Register it with litellm.register_model (max_tokens and "
    "max_output_tokens), or name a model litellm knows as budget_model.";

inline constexpr const char* kPdfFileType = "pdf";

// ---- The words the chunks keep and add ----------------------------------------------
// Every marker of the run, for taking them out of a text; the two fixed markers hold
// no pattern characters and go in unescaped.
inline constexpr const char* kAnyMarkerPattern = "{table}|{image}|{page}|{standalone}|{section_end}";
// A marker becomes a blank, so the words on its two sides stay apart.
inline constexpr const char* kMarkerReplacement = " ";
inline constexpr const char* kWordPattern = "\\w+";
inline constexpr const char* kChunkTextJoiner = "\n";
// {share}: the percentage, rounded down to tenths.
inline constexpr const char* kKeptWordsNotice =
    "The share of the document's words (outside the markers) that the chunks keep is "
    "{share} % ({kept} of {total}): the model's outline left text out.";
// {share}: the added words' percentage of the words of the chunks outside tables, rounded
// down to tenths.
inline constexpr const char* kAddedWordsNotice =
    "The chunks hold {extra} words that the document's text does not ({share} % of those "
    "chunks' words): the model's outline added text.";

// ---- Prompt texts --------------------------------------------------------------------
// The main prompt, general variant. The fields are the run's marker texts; "N" stands
// for a number.
inline constexpr const char* kGeneralPrompt =
    "You turn the text of a converted document into an outline. Write every unit of the "
    "text (a heading, a paragraph, a list item, a caption) on a line of its own, indented "
    "by four spaces for each level of its place in the document's hierarchy: top-level "
    "headings without indentation, what belongs to them four spaces deeper, and so on. "
    "Keep the document's own wording; do not summarise, translate, merge or comment.\n\n"
    "Images are marked in the text as \"{image_marker}N{image_marker_end}\", where N is the "
    "image's number. Keep every image marker exactly as written on a line of its own, "
    "followed by the lines that belong to the image (its caption or description). An image "
    "without any text of its own is written as the line \"{standalone_marker}\". Close the "
    "lines of an image with the line \"{image_section_end}\".\n\n"
    "Tables are marked in the text as \"{table_marker}N{table_marker_end}\", where N is the "
    "table's number. Keep every table marker exactly as written on a line of its own, at "
    "the place where the table stands.\n\n"
    "Answer with the outline only, without code fences or explanations.";

// The main prompt for PDF sources.
inline constexpr const char* kPdfPrompt =
    "You turn the text of a document converted from PDF into an outline. Write every unit "
    "of the text (a heading, a paragraph, a list item, a caption) on a line of its own, "
    "indented by four spaces for each level of its place in the document's hierarchy: "
    "top-level headings without indentation, what belongs to them four spaces deeper, and "
    "so on. Keep the document's own wording; do not summarise, translate, merge or "
    "comment. Repair words and sentences that a page break has cut in two.\n\n"
    "Tables are marked in the text as \"{table_marker}N{table_marker_end}\", where N is the "
    "table's number. Keep every table marker exactly as written on a line of its own, at "
    "the place where the table stands.\n\n"
    "The start of every page is marked as \"{page_marker}N{page_marker_end}\", where N is "
    "the page number. Keep every page marker exactly as written at the place where it "
    "stands.\n\n"
    "Answer with the outline only, without code fences or explanations.";

// The table prompt: sent with a table's HTML, or with its rows as JSON records.
inline constexpr const char* kDefaultSecondaryPrompt =
    "You receive one table of a document, either as HTML or as a JSON list of rows (each "
    "row a mapping of column name to cell text). Turn it into a tree with one node per "
    "line, indented by four spaces for each level: a row's identifying value on one line, "
    "and below it, four spaces deeper, one line \"column: value\" for each of its other "
    "cells. Keep every value exactly as written and leave out empty cells. Answer with the "
    "tree only, without code fences or explanations.";
// Head and tail of the prompt that carries a sample of a table too large to send whole;
// the sample's JSON text follows the head directly.
inline constexpr const char* kSamplePromptHead =
    "These are the first rows of a table of a document, as a JSON list of rows (each row a "
    "mapping of column name to cell text):\n";
inline constexpr const char* kSamplePromptTail =
    "Answer with one JSON object and nothing else, with three entries: \"key_column\", the "
    "name of the column whose value identifies a row or names the group it belongs to; "
    "\"sum_values\", true when some columns hold amounts that should be added up within "
    "each group, else false; \"sum_columns\", the list of the names of those columns "
    "(empty when sum_values is false).";

// ---- The input archive ---------------------------------------------------------------
inline constexpr const char* kArchiveSuffix = ".zip";
inline constexpr const char* kWrongSuffix = "The document archive {path} is not a .zip file";
inline constexpr const char* kBadArchive = "The document archive {path} is not a readable ZIP archive";
inline constexpr const char* kExtractionError = "Could not read the document archive {path}: {error}";
inline constexpr const char* kTextMissing = "The document archive {path} holds no content.txt";
// The metadata stands in the comment; each way it can be missing names the comment.
inline constexpr const char* kCommentMissing =
    "The document archive {path} has no comment: its metadata must stand there as a JSON object";
// {error}: the decoder's or the JSON reader's own message.
inline constexpr const char* kCommentNotJson =
    "The comment of the document archive {path} is not JSON: {error}";
// {type}: the type name of the decoded value, as Python gives it (list, int, NoneType).
inline constexpr const char* kCommentNotObject =
    "The comment of the document archive {path} holds a JSON {type}, not an object";
inline constexpr const char* kNotRegularFile = "The document archive {path} is not a regular file";
inline constexpr const char* kTableSkipNotice =
    "Skipped a table file whose name or text cannot be read: {name}";
inline constexpr const char* kWorkingDirPrefix = "vusk_chunker_";

// The comment and every text member are UTF-8.
inline constexpr const char* kArchiveEncoding = "utf-8";
inline constexpr const char* kTextFileName = "content.txt";
inline constexpr const char* kTablesDirName = "tables";
// tables/table_<N>.html; the number is what is left without the two.
inline constexpr const char* kTableFilePrefix = "table_";
inline constexpr const char* kTableFileSuffix = ".html";
inline constexpr const char* kImageDirName = "images";
// Member names part at this; extraction drops the parts that are empty, "." or "..".
inline constexpr const char* kMemberNameSeparator = "/";
inline constexpr const char* kCurrentDirPart = ".";
inline constexpr const char* kParentDirPart = "..";
inline constexpr const char* kImageFilesKey = "image_files";
inline constexpr const char* kFileTypeKey = "file_type";

}  // namespace vusk::quarvel::pipeline::text
