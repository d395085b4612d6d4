// Model requests and answer parsing: the text and table requests through litellm,
// the marker counts of the text prompt, the records budget check and the parser of
// model answers. Nothing here catches a gateway error: litellm.Timeout and the rest
// reach the document driver unchanged.
#pragma once

#include "common/pyutil.h"
#include "quarvel/run/run_context.h"

namespace vusk::quarvel::requests {

namespace py = pybind11;
using run::RunContext;

// The document text to the model; returns the pair (answer, cost). The answer's arrows
// and tabs each become one indentation step; the cost is litellm's, unchanged.
py::object request_text_completion(const RunContext& ctx, py::handle content_as_str,
                                   py::handle is_first, py::handle chunking_params);

// One table's HTML to the model; returns (answer, cost) with the answer untouched.
py::object request_table_completion(const RunContext& ctx, py::handle table,
                                    py::handle chunking_params);

// The shared shape of every chat completion, for the stages that make their own.
// A system and a user message, each content as str(), in litellm's chat format.
py::list build_messages(py::handle instruction, py::handle input);
// One litellm.completion with the request settings of `chunking_params` and the model
// "provider/model"; litellm.drop_params is switched on. Returns litellm's response.
py::object send_completion(const Namespace& ns, py::handle messages, py::handle provider,
                           py::handle model, py::handle chunking_params);
// The content of the response's first choice, unchanged.
py::object response_answer(py::handle response);
// litellm's cost entry of the response, 0.0 when the entry is absent.
py::object response_cost(py::handle response);
// True when a cost gets a no-cost notice: false, or not an int or float.
bool is_unusable_cost(py::handle cost);
// send_completion, then (answer, cost): in the answer "→" and tabs become four spaces
// when `indent_answer`; `no_cost_notice` is printed when the cost is unusable.
py::object complete(const Namespace& ns, py::handle messages, py::handle provider, py::handle model,
                    py::handle params, bool indent_answer, const char* no_cost_notice);

// The numbers of page, table and image markers in `content`, as a tuple.
py::object count_marker_strings(const RunContext& ctx, py::handle content);

// `prompt` followed by the marker counts of `content`.
py::object build_request_prompt(const RunContext& ctx, py::handle prompt, py::handle content);

// True when the records (as JSON) and the prompt together exceed `token_limit`; a null
// `token_limit` means the run's default limit.
py::object records_exceed_token_limit(const RunContext& ctx, py::handle records,
                                      py::handle not_ov_prompt,
                                      py::handle encoding_model_name,
                                      py::handle token_limit = py::handle());

// A model answer as a value: its JSON value, items salvaged from it, or an empty list.
py::object parse_model_answer(const RunContext& ctx, py::handle response_text);

}  // namespace vusk::quarvel::requests
