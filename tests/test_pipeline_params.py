"""build_chunking_params: configuration checks, defaults, token budgets and prompt texts."""
import json

import litellm
import pytest

import vusk_chunker._quarvel_stages as stages

P = stages.pipeline
BASE = {"provider": "openai", "model": "gpt-4o-mini"}


def build(config, file_type=None):
    return P.build_chunking_params(config, file_type)


def params_of(config, file_type=None):
    return build(config, file_type)[0]


# The built-in prompts, as the model receives them.
GENERAL_PROMPT = (
    "You turn the text of a converted document into an outline. Write every unit "
    "of the text (a heading, a paragraph, a list item, a caption) on a line of its "
    "own, indented by four spaces for each level of its place in the document's "
    "hierarchy: top-level headings without indentation, what belongs to them four "
    "spaces deeper, and so on. Keep the document's own wording; do not summarise, "
    "translate, merge or comment.\n\nImages are marked in the text as \"[🖼️ Image "
    "N]\", where N is the image's number. Keep every image marker exactly as "
    "written on a line of its own, followed by the lines that belong to the image "
    "(its caption or description). An image without any text of its own is written "
    "as the line \"<🖼️ image>\". Close the lines of an image with the line \"<🖼️ end "
    "of image>\".\n\nTables are marked in the text as \"[📋 Table N]\", where N is the "
    "table's number. Keep every table marker exactly as written on a line of its "
    "own, at the place where the table stands.\n\nAnswer with the outline only, "
    "without code fences or explanations."
)

PDF_PROMPT = (
    "You turn the text of a document converted from PDF into an outline. Write "
    "every unit of the text (a heading, a paragraph, a list item, a caption) on a "
    "line of its own, indented by four spaces for each level of its place in the "
    "document's hierarchy: top-level headings without indentation, what belongs to "
    "them four spaces deeper, and so on. Keep the document's own wording; do not "
    "summarise, translate, merge or comment. Repair words and sentences that a "
    "page break has cut in two.\n\nTables are marked in the text as \"[📋 Table N]\", "
    "where N is the table's number. Keep every table marker exactly as written on "
    "a line of its own, at the place where the table stands.\n\nThe start of every "
    "page is marked as \"[📄 Page N]\", where N is the page number. Keep every page "
    "marker exactly as written at the place where it stands.\n\nAnswer with the "
    "outline only, without code fences or explanations."
)

SECONDARY_PROMPT = (
    "You receive one table of a document, either as HTML or as a JSON list of rows "
    "(each row a mapping of column name to cell text). Turn it into a tree with "
    "one node per line, indented by four spaces for each level: a row's "
    "identifying value on one line, and below it, four spaces deeper, one line "
    "\"column: value\" for each of its other cells. Keep every value exactly as "
    "written and leave out empty cells. Answer with the tree only, without code "
    "fences or explanations."
)

SAMPLE_PROMPT_HEAD = (
    "These are the first rows of a table of a document, as a JSON list of rows "
    "(each row a mapping of column name to cell text):\n"
)

SAMPLE_PROMPT_TAIL = (
    "Answer with one JSON object and nothing else, with three entries: "
    "\"key_column\", the name of the column whose value identifies a row or names "
    "the group it belongs to; \"sum_values\", true when some columns hold amounts "
    "that should be added up within each group, else false; \"sum_columns\", the "
    "list of the names of those columns (empty when sum_values is false)."
)


@pytest.fixture
def max_tokens(monkeypatch):
    """Replaces litellm.get_max_tokens; records the models it was asked about."""
    asked = []

    def install(result):
        def fake(model):
            asked.append(model)
            if isinstance(result, BaseException):
                raise result
            return result
        monkeypatch.setattr(litellm, "get_max_tokens", fake)
        return asked
    return install


# ---- configuration checks -------------------------------------------------------------

EMPTY = ("The model configuration is empty: it needs at least a 'provider' and a 'model' "
         "entry.")


@pytest.mark.parametrize("config,message", [
    ({}, EMPTY),
    (None, EMPTY),
    ({"model": "m"},
     "The model configuration has no 'provider' entry: " + json.dumps({"model": "m"}, indent=4)),
    ({"temperature": 1},  # both missing: the provider is named
     "The model configuration has no 'provider' entry: " + json.dumps({"temperature": 1}, indent=4)),
    ({"provider": "openai", "top_p": 0.5},
     "The model configuration has no 'model' entry: "
     + json.dumps({"provider": "openai", "top_p": 0.5}, indent=4)),
    ({"provider": "openai", "model": 42},
     "The 'model' entry of the model configuration must be a model name or a mapping with "
     "'text_model', 'table_model', 'encoding_model' and 'budget_model', not int"),
    ({"provider": "openai", "model": None},
     "The 'model' entry of the model configuration must be a model name or a mapping with "
     "'text_model', 'table_model', 'encoding_model' and 'budget_model', not NoneType"),
])
def test_configuration_errors_are_plain_exceptions(config, message):
    with pytest.raises(Exception) as info:
        build(config)
    assert type(info.value) is Exception
    assert str(info.value) == message


def test_missing_entry_message_has_the_four_space_json_of_the_whole_config():
    config = {"model": {"text_model": "a"}, "verbose": True}
    with pytest.raises(Exception) as info:
        build(config)
    assert str(info.value).endswith('{\n    "model": {\n        "text_model": "a"\n    },\n'
                                    '    "verbose": true\n}')


def test_a_config_the_json_writer_refuses_fails_with_its_error():
    with pytest.raises(TypeError) as info:
        build({"model": object()})
    assert "is not JSON serializable" in str(info.value)


@pytest.mark.parametrize("config,error,message", [
    ({**BASE, "temperature": None}, TypeError,
     "float() argument must be a string or a real number, not 'NoneType'"),
    ({**BASE, "top_p": "high"}, ValueError, "could not convert string to float: 'high'"),
    ({**BASE, "timeout": []}, TypeError,
     "float() argument must be a string or a real number, not 'list'"),
    ({**BASE, "model": {"text_model": "a", "table_model": "b"}}, KeyError, "'encoding_model'"),
    ({**BASE, "model": {"table_model": "b"}}, KeyError, "'text_model'"),
    ({**BASE, "model": {"text_model": "a", "table_model": "b", "encoding_model": "c"}},
     KeyError, "'budget_model'"),
])
def test_conversion_and_lookup_errors_pass_unchanged(config, error, message):
    with pytest.raises(error) as info:
        build(config)
    assert type(info.value) is error
    assert str(info.value) == message


# ---- defaults and conversions -----------------------------------------------------------

def test_minimal_config_gives_every_default_in_order():
    params = params_of(dict(BASE))
    assert list(params) == ["temperature", "top_p", "seed", "timeout", "verbose", "provider",
                            "text_model", "table_model", "encoding_model", "chunking_prompt",
                            "extra_items", "secondary_prompt", "fixed_prompt_1",
                            "fixed_prompt_2", "use_cache"]
    assert params == {
        "temperature": 0.0, "top_p": 1.0, "seed": 42, "timeout": 600.0, "verbose": False,
        "provider": "openai", "text_model": "gpt-4o-mini", "table_model": "gpt-4o-mini",
        "encoding_model": "gpt-4o-mini", "chunking_prompt": GENERAL_PROMPT,
        "extra_items": (), "secondary_prompt": SECONDARY_PROMPT,
        "fixed_prompt_1": SAMPLE_PROMPT_HEAD, "fixed_prompt_2": SAMPLE_PROMPT_TAIL,
        "use_cache": False,
    }
    for key, kind in [("temperature", float), ("top_p", float), ("seed", int),
                      ("timeout", float), ("verbose", bool), ("use_cache", bool)]:
        assert type(params[key]) is kind, key


@pytest.mark.parametrize("key,given,expected", [
    ("temperature", "0.25", 0.25),
    ("temperature", 1, 1.0),
    ("top_p", " 0.5 ", 0.5),
    ("timeout", 30, 30.0),
    ("timeout", "1e2", 100.0),
])
def test_numbers_are_converted_to_float(key, given, expected):
    value = params_of({**BASE, key: given})[key]
    assert type(value) is float and value == expected


@pytest.mark.parametrize("given,expected", [
    (1, True), ("no", True), ([0], True), (0, False), ("", False), (None, False), (False, False),
])
def test_verbose_and_use_cache_are_truth_values(given, expected, max_tokens):
    max_tokens(1000)
    params = params_of({**BASE, "verbose": given, "use_cache": given})
    assert params["verbose"] is expected
    assert params["use_cache"] is expected


def test_provider_and_models_are_copied_unchanged():
    provider, text, table, enc = object(), object(), ["t"], ("e",)
    params = params_of({"provider": provider,
                        "model": {"text_model": text, "table_model": table,
                                  "encoding_model": enc, "budget_model": "gpt-4o-mini"}})
    assert params["provider"] is provider
    assert params["text_model"] is text and params["table_model"] is table
    assert params["encoding_model"] is enc
    assert "budget_model" not in params


def test_a_present_provider_of_none_passes_the_check():
    assert params_of({"provider": None, "model": "gpt-4o-mini"})["provider"] is None


def test_the_seed_is_not_configurable():
    assert params_of({**BASE, "seed": 7})["seed"] == 42


# ---- token budgets ----------------------------------------------------------------------

def test_budgets_of_a_known_model_are_eight_tenths_of_its_size():
    size = litellm.get_max_tokens("gpt-4o-mini")
    assert isinstance(size, int) and size > 0
    _, ctx = build(dict(BASE))
    assert ctx["text_token_limit"] == ctx["table_token_limit"] == int(size * 0.8)
    assert type(ctx["text_token_limit"]) is int
    # Fixed before the budgets moved.
    assert ctx["default_token_limit"] == 4000


def test_unknown_model_keeps_both_budgets_and_reports_only_when_verbose(capsys):
    config = {"provider": "openai", "model": "no-such-model-anywhere"}
    params, ctx = build(config)
    assert ctx["text_token_limit"] == ctx["table_token_limit"] == 4000
    assert params["text_model"] == "no-such-model-anywhere"
    # litellm prints a provider hint of its own; this module prints nothing.
    assert "Token budget" not in capsys.readouterr().out
    build({**config, "verbose": True})
    ours = [line for line in capsys.readouterr().out.splitlines() if "Token budget" in line]
    # litellm's own text (its price file to edit) stays out of it.
    assert ours == [
        "Token budget for no-such-model-anywhere stays at its default of 4000 tokens: litellm "
        "does not know the model's size. Register it with litellm.register_model (max_tokens "
        "and max_output_tokens), or name a model litellm knows as budget_model."]


@pytest.mark.parametrize("size,budget", [(1000, 800), (999, 799), (1, 0), (1000.9, 800),
                                         (True, 0)])
def test_budget_is_the_truncated_product(size, budget, max_tokens, capsys):
    max_tokens(size)
    _, ctx = build({**BASE, "verbose": True})
    assert ctx["text_token_limit"] == ctx["table_token_limit"] == budget
    assert capsys.readouterr().out == f"Token budget for gpt-4o-mini: {budget}\n"


@pytest.mark.parametrize("result", [None, Exception("Model gpt-4o-mini isn't mapped yet.")])
def test_a_size_litellm_lacks_names_what_to_do(result, max_tokens, capsys):
    max_tokens(result)
    _, ctx = build({**BASE, "verbose": True})
    assert ctx["text_token_limit"] == ctx["table_token_limit"] == 4000
    assert capsys.readouterr().out == (
        "Token budget for gpt-4o-mini stays at its default of 4000 tokens: litellm does not "
        "know the model's size. Register it with litellm.register_model (max_tokens and "
        "max_output_tokens), or name a model litellm knows as budget_model.\n")


@pytest.mark.parametrize("result,error_text", [
    ("1000", "can't multiply sequence by non-int of type 'float'"),
    (float("inf"), "cannot convert float infinity to integer"),
    (ValueError("unmapped"), "unmapped"),
    (MemoryError(), "MemoryError"),
])
def test_failed_budget_lookup_keeps_4000(result, error_text, max_tokens, capsys):
    max_tokens(result)
    _, ctx = build({**BASE, "verbose": 1})
    assert ctx["text_token_limit"] == ctx["table_token_limit"] == 4000
    assert capsys.readouterr().out == (
        "Token budget for gpt-4o-mini stays at its default, the model's size is unknown: "
        + error_text + "\n")


def test_mapping_sizes_the_budget_by_budget_model(max_tokens):
    asked = max_tokens(2000)
    params, ctx = build({"provider": "p", "model": {"text_model": "a", "table_model": "b",
                                                    "encoding_model": "c",
                                                    "budget_model": "d"}})
    assert asked == ["d"]
    assert (params["text_model"], params["table_model"], params["encoding_model"]) == ("a", "b", "c")
    assert ctx["text_token_limit"] == 1600


def test_an_interrupt_in_the_budget_lookup_passes(max_tokens):
    error = KeyboardInterrupt()
    max_tokens(error)
    with pytest.raises(KeyboardInterrupt) as info:
        build(dict(BASE))
    assert info.value is error


# ---- prompt texts -----------------------------------------------------------------------

@pytest.mark.parametrize("file_type, key, expected", [
    (None, "chunking_prompt", GENERAL_PROMPT),
    ("docx", "chunking_prompt", GENERAL_PROMPT),
    ("pdf", "chunking_prompt", PDF_PROMPT),
    (None, "secondary_prompt", SECONDARY_PROMPT),
    ("pdf", "fixed_prompt_1", SAMPLE_PROMPT_HEAD),
    (None, "fixed_prompt_2", SAMPLE_PROMPT_TAIL),
])
def test_built_in_prompt_texts(file_type, key, expected):
    assert params_of(dict(BASE), file_type)[key] == expected


@pytest.mark.parametrize("file_type,pdf", [
    ("pdf", True), ("PDF", False), (" pdf", False), ("pdf ", False), (None, False),
    ("docx", False), (1, False),
])
def test_pdf_variant_only_for_exactly_pdf(file_type, pdf):
    params, ctx = build(dict(BASE), file_type)
    expected = PDF_PROMPT if pdf else GENERAL_PROMPT
    assert params["chunking_prompt"] == expected


@pytest.mark.parametrize("file_type", ["pdf", None])
def test_configured_chunking_prompt_wins_for_both_variants(file_type):
    assert params_of({**BASE, "chunking_prompt": "Mine"}, file_type)["chunking_prompt"] == "Mine"


@pytest.mark.parametrize("key,empty", [
    ("chunking_prompt", ""), ("chunking_prompt", None), ("secondary_prompt", ""),
    ("secondary_prompt", []), ("extra_items", []), ("extra_items", {}),
])
def test_falsy_overrides_count_as_absent(key, empty):
    assert params_of({**BASE, key: empty})[key] == params_of(dict(BASE))[key]


def test_truthy_overrides_are_stored_as_given():
    items, second = [1, 2], {"not": "a text"}
    params = params_of({**BASE, "extra_items": items, "secondary_prompt": second})
    assert params["extra_items"] is items
    assert params["secondary_prompt"] is second


def test_missing_extra_items_is_an_empty_tuple():
    assert params_of(dict(BASE))["extra_items"] == () and \
        type(params_of(dict(BASE))["extra_items"]) is tuple


def test_fixed_prompts_are_not_configurable():
    params = params_of({**BASE, "fixed_prompt_1": "x", "fixed_prompt_2": "y"})
    assert params["fixed_prompt_1"] == SAMPLE_PROMPT_HEAD
    assert params["fixed_prompt_2"] == SAMPLE_PROMPT_TAIL


def test_config_is_not_changed_and_params_are_new_every_call():
    config = dict(BASE)
    first, second = params_of(config), params_of(config)
    assert config == BASE
    assert first == second and first is not second
