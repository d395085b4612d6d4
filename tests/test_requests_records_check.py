"""The records budget check: records as JSON plus a prompt against a token limit."""

import json

import pytest

import vusk_chunker.quarvel as quarvel
from requests_helpers import context, stages


class FakeEstimate:
    """One token per character; records what it was asked."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        text = args[0]
        return len(text) if isinstance(text, str) else 0


@pytest.fixture
def estimate(monkeypatch):
    fake = FakeEstimate()
    monkeypatch.setattr(quarvel, "estimate_tokens", fake)
    return fake


def fits(total, limit):
    return f"Records and prompt take {total} tokens, within the limit of {limit} tokens."


def exceeds(total, limit):
    return f"Records and prompt take {total} tokens, over the limit of {limit} tokens."


RECORDS = [{"Owner": "Ann", "Share": "50"}, {"Owner": "Bo", "Share": "50"}]
RECORDS_LEN = len(json.dumps(RECORDS))


@pytest.mark.parametrize("prompt, limit, over", [
    ("x" * 10, RECORDS_LEN + 10, False),  # equal to the limit still fits
    ("x" * 11, RECORDS_LEN + 10, True),
    ("", RECORDS_LEN, False),
    ("", 0, True),
])
def test_boundary(estimate, capsys, prompt, limit, over):
    result = stages.records_exceed_token_limit(RECORDS, prompt, "gpt-4o", limit,
                                               context=context())
    assert result is over
    total = RECORDS_LEN + len(prompt)
    verdict = exceeds if over else fits
    assert capsys.readouterr().out == verdict(total, limit) + "\n"


def test_records_then_prompt_are_measured(estimate):
    stages.records_exceed_token_limit(RECORDS, "the prompt", "gpt-4o", 10, context=context())
    assert estimate.calls == [((json.dumps(RECORDS), "gpt-4o"), {}), (("the prompt", "gpt-4o"), {})]


def test_default_limit_is_the_runs(estimate, capsys):
    assert stages.records_exceed_token_limit([], "", "gpt-4o", context=context()) is False
    assert capsys.readouterr().out == fits(2, 4000) + "\n"
    big = "x" * 4001
    assert stages.records_exceed_token_limit([], big, "m", context=context()) is True
    assert capsys.readouterr().out == exceeds(4003, 4000) + "\n"


def test_default_limit_of_a_runs_own_context(estimate, capsys):
    # No context given: the one process() starts a run with.
    assert stages.records_exceed_token_limit([], "x" * 3998, "m") is False
    assert stages.records_exceed_token_limit([], "x" * 3999, "m") is True
    assert capsys.readouterr().out.splitlines() == [
        fits(4000, 4000), exceeds(4001, 4000)]


def test_non_ascii_is_measured_escaped(estimate):
    stages.records_exceed_token_limit([{"a": "\u00e9\U0001F600"}], "", "m", 100, context=context())
    assert estimate.calls[0][0][0] == '[{"a": "\\u00e9\\ud83d\\ude00"}]'


def test_prompt_that_is_not_a_text(estimate):
    assert stages.records_exceed_token_limit([], None, "m", 2, context=context()) is False
    assert estimate.calls[1][0] == (None, "m")


def test_debug_lines(estimate, capsys):
    stages.records_exceed_token_limit(RECORDS, "abc", "m", 5, context=context(debug=True))
    assert capsys.readouterr().out.splitlines() == [
        "The table has 2 records.",
        f"The records take about {RECORDS_LEN} tokens.",
        "The prompt takes about 3 tokens.",
        exceeds(RECORDS_LEN + 3, 5),
    ]


@pytest.mark.parametrize("debug", [0, 2, True, "1"])
def test_other_debug_values_print_one_line(estimate, capsys, debug):
    stages.records_exceed_token_limit(RECORDS, "", "m", 1000, context=context(debug=debug))
    # True == 1, so it counts as on.
    assert len(capsys.readouterr().out.splitlines()) == (4 if debug is True else 1)


@pytest.mark.parametrize("records, limit, error, debug", [
    ([{"a": object()}], 10, TypeError, 0),
    ([], None, TypeError, 0),
    ([], "4000", TypeError, 1),
    (iter([]), 10, TypeError, 1),
])
def test_errors_pass_without_a_verdict(estimate, capsys, records, limit, error, debug):
    with pytest.raises(error):
        stages.records_exceed_token_limit(records, "", "m", limit, context=context(debug=debug))
    out = capsys.readouterr().out
    assert "Records and prompt take" not in out


def test_with_the_modules_own_estimate(capsys):
    records = [{"Name": "Ann", "City": "Z\u00fcrich"}] * 20
    try:
        expected = (quarvel.estimate_tokens(json.dumps(records), "gpt-4o")
                    + quarvel.estimate_tokens("Summarise.", "gpt-4o"))
    except NotImplementedError:
        pytest.skip("estimate_tokens is not built in this tree")
    assert stages.records_exceed_token_limit(records, "Summarise.", "gpt-4o", expected,
                                             context=context()) is False
    assert stages.records_exceed_token_limit(records, "Summarise.", "gpt-4o", expected - 1,
                                             context=context()) is True
