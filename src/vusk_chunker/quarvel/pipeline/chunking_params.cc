// build_chunking_params: the caller's configuration into the chunking parameters.
#include "common/text_format.h"
#include "quarvel/pipeline/constants.h"
#include "quarvel/pipeline/stages.h"
#include "quarvel/run/conversions.h"

namespace vusk::quarvel::pipeline {

namespace {

using run::item;

// `key in mapping`, as the `in` operator does it.
bool has_key(py::handle mapping, const char* key) {
  // The answer is 1, 0 or -1 for an error, so the error is raised before the result is read. Only
  // presence counts: a key that holds None is found.
  int found = PySequence_Contains(mapping.ptr(), utf8(key).ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

// An absent key gives None, which looks the same as a stored None.
py::object get(py::handle mapping, const char* key) {
  return mapping.attr("get")(utf8(key));
}

// The fallback stands in for an absent key only. A stored None comes back as None and does not
// turn into the default.
py::object get(py::handle mapping, const char* key, py::handle fallback) {
  return mapping.attr("get")(utf8(key), fallback);
}

// The message carries the configuration as JSON; if a value in it cannot be written as JSON, the
// error from dumps is raised in its place.
[[noreturn]] void missing_entry(const Namespace& ns, const char* message, py::handle model_config) {
  py::object dumped = ns.get(names::kJson).attr("dumps")(
      model_config, py::arg("indent") = text::kConfigJsonIndent);
  raise_exception(fill(message, {{"config", dumped}}));
}

bool is_instance(const Namespace& ns, py::handle value, const char* type_name) {
  return is_true(ns.get(names::kIsinstance)(value, ns.get(type_name)));
}

// str(value) through the module's alias.
py::object to_str(const Namespace& ns, py::handle value) { return ns.get(names::kStr)(value); }

// int(max_tokens * 0.8), as Python computes it.
py::object share_of(const Namespace& ns, py::handle max_tokens) {
  // int() cuts the fraction off: 1001 tokens give 800.8 and so a budget of 800. A size of None
  // raises TypeError at the multiplication, which size_budgets relies on.
  py::object product =
      steal(PyNumber_Multiply(max_tokens.ptr(), py::float_(text::kBudgetShare).ptr()));
  return ns.get(names::kInt)(product);
}

// The run's token budgets from the budget model's size. An unknown model is no error:
// the budgets keep their values.
void size_budgets(RunContext& ctx, py::handle budget_model, bool verbose) {
  const Namespace& ns = ctx.ns;
  // Kept to put both limits back together, since an error can come after the first has already
  // been replaced.
  py::object text_limit = ctx.text_token_limit;
  py::object table_limit = ctx.table_token_limit;
  // litellm says it does not know a model by a bare Exception, and a size it lacks for a
  // model it knows by None.
  bool size_unknown = false;
  try {
    py::object max_tokens;
    // The inner try only classifies the error and passes it on; the outer one restores the limits
    // and prints.
    try {
      max_tokens = ns.get(names::kLitellm).attr("get_max_tokens")(budget_model);
    } catch (py::error_already_set& e) {
      // Compares the exact type, because a subclass check would also accept other errors such as a
      // KeyError or a failed connection.
      size_unknown = Py_TYPE(e.value().ptr()) == reinterpret_cast<PyTypeObject*>(PyExc_Exception);
      throw;
    }
    // Set before share_of, which raises on None: the outer catch then finds the flag and prints
    // the unknown-model notice, not the text of a TypeError.
    size_unknown = max_tokens.is_none();
    ctx.text_token_limit = share_of(ns, max_tokens);
    ctx.table_token_limit = share_of(ns, max_tokens);
    if (verbose) {
      ns.print(fill(text::kBudgetSet, {{"model", to_str(ns, budget_model)},
                                       {"limit", to_str(ns, ctx.text_token_limit)}}));
    }
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    ctx.text_token_limit = text_limit;
    ctx.table_token_limit = table_limit;
    if (verbose && size_unknown) {
      ns.print(fill(text::kBudgetUnknownModel,
                    {{"model", to_str(ns, budget_model)}, {"limit", to_str(ns, text_limit)}}));
    } else if (verbose) {
      ns.print(fill(text::kBudgetKept, {{"model", to_str(ns, budget_model)},
                                        {"error", run::error_str(ns, e.value())}}));
    }
  }
}

// The markers go in through the module's str(), in the prompt's order (the fields of a
// braced list are evaluated in order).
py::object general_prompt(const RunContext& ctx) {
  const Namespace& ns = ctx.ns;
  return fill(text::kGeneralPrompt, {{"image_marker", to_str(ns, ctx.image_marker)},
                                     {"image_marker_end", to_str(ns, ctx.image_marker_end)},
                                     {"standalone_marker", to_str(ns, ctx.standalone_marker)},
                                     {"image_section_end", to_str(ns, ctx.image_section_end)},
                                     {"table_marker", to_str(ns, ctx.table_marker)},
                                     {"table_marker_end", to_str(ns, ctx.table_marker_end)}});
}

// Names the table and page markers but, unlike the general prompt, none of the image markers.
py::object pdf_prompt(const RunContext& ctx) {
  const Namespace& ns = ctx.ns;
  return fill(text::kPdfPrompt, {{"table_marker", to_str(ns, ctx.table_marker)},
                                 {"table_marker_end", to_str(ns, ctx.table_marker_end)},
                                 {"page_marker", to_str(ns, ctx.page_marker)},
                                 {"page_marker_end", to_str(ns, ctx.page_marker_end)}});
}

}  // namespace

// Besides returning the parameters it may change the token limits in ctx, so later steps that read
// them have to run after this call.
py::dict build_chunking_params(RunContext& ctx, py::handle model_config,
                               py::handle original_file_type) {
  // Turns away None and an empty mapping before the key tests, which need a container to look
  // into.
  if (!is_true(model_config)) raise_exception(text::kEmptyConfig);
  const Namespace& ns = ctx.ns;
  if (!has_key(model_config, text::kCfgProvider)) {
    missing_entry(ns, text::kMissingProvider, model_config);
  }
  if (!has_key(model_config, text::kCfgModel)) missing_entry(ns, text::kMissingModel, model_config);

  // Decided by Python truth, so any non-empty text switches it on, even the word "false".
  const bool verbose = is_true(get(model_config, text::kCfgVerbose, py::bool_(false)));
  py::object to_float = ns.get(names::kFloat);
  py::dict params;
  // Numbers given as text are accepted, "0.5" becoming 0.5; text that is no number raises to the
  // caller, as nothing here catches it.
  params[text::kTemperature] =
      to_float(get(model_config, text::kCfgTemperature, py::float_(text::kDefaultTemperature)));
  params[text::kTopP] = to_float(get(model_config, text::kCfgTopP, py::float_(text::kDefaultTopP)));
  // Comes from a constant, not from the configuration, so a caller cannot change it here.
  params[text::kSeed] = py::int_(text::kSeedValue);
  params[text::kTimeout] =
      to_float(get(model_config, text::kCfgTimeout, py::int_(text::kDefaultTimeout)));
  params[text::kVerbose] = py::bool_(verbose);
  params[text::kProvider] = item(model_config, text::kCfgProvider);

  py::object model = item(model_config, text::kCfgModel);
  py::object budget_model;
  // One name serves for text, tables, encoding and the budget alike; the dict form below names
  // each of the four separately.
  if (is_instance(ns, model, names::kStr)) {
    params[text::kTextModel] = model;
    params[text::kTableModel] = model;
    params[text::kEncodingModel] = model;
    budget_model = model;
  } else if (is_instance(ns, model, names::kDict)) {
    params[text::kTextModel] = item(model, text::kCfgTextModel);
    params[text::kTableModel] = item(model, text::kCfgTableModel);
    params[text::kEncodingModel] = item(model, text::kCfgEncodingModel);
    budget_model = item(model, text::kCfgBudgetModel);
  } else {
    // Without model names no request could be made; say so here, not at the first use.
    raise_exception(fill(text::kBadModel, {{"type", py::type::handle_of(model).attr("__name__")}}));
  }
  // Needs the budget model chosen above. An ordinary failure to size it leaves the limits as they
  // were, and the build goes on.
  size_budgets(ctx, budget_model, verbose);

  py::object chunking_prompt = get(model_config, text::kCfgChunkingPrompt);
  py::object extra_items = get(model_config, text::kCfgExtraItems);
  py::object secondary_prompt = get(model_config, text::kCfgSecondaryPrompt);

  // Built even for a PDF or when the caller brings a prompt, so a marker whose str() fails raises
  // in those cases too.
  py::object built = general_prompt(ctx);
  if (py::reinterpret_borrow<py::object>(original_file_type).equal(utf8(text::kPdfFileType))) {
    built = pdf_prompt(ctx);
  }
  // Tested by truth, not by presence: None and an empty prompt both fall back to the built one,
  // and the two settings below follow the same rule.
  params[text::kChunkingPrompt] = is_true(chunking_prompt) ? chunking_prompt : built;
  params[text::kExtraItems] = is_true(extra_items) ? extra_items : py::tuple();
  params[text::kSecondaryPrompt] =
      is_true(secondary_prompt) ? secondary_prompt : py::object(utf8(text::kDefaultSecondaryPrompt));
  params[text::kFixedPrompt1] = utf8(text::kSamplePromptHead);
  params[text::kFixedPrompt2] = utf8(text::kSamplePromptTail);
  // Switches the result cache on; off unless the caller asks for it.
  params[text::kUseCache] = py::bool_(is_true(get(model_config, text::kCfgUseCache, py::bool_(false))));
  return params;
}

}  // namespace vusk::quarvel::pipeline
