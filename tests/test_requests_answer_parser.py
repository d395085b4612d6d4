"""The parser of model answers: answers -> values."""

import json
import types

import pytest

import vusk_chunker.quarvel as quarvel
from requests_helpers import TEXTS, context, stages


def parse(text, debug=False):
    return stages.parse_model_answer(text, context=context(debug=debug))


CASES = [
    # empty
    ("", []),
    ("  \n\t ", []),
    # JSON as it stands, taken as it is
    ("[1, 2, 3]", [1, 2, 3]),
    ("  \n[1, 2.5, true, null]\n ", [1, 2.5, True, None]),
    ("[]", []),
    ('{"header_rows": 2, "title": "Owners"}', {"header_rows": 2, "title": "Owners"}),
    ('{"header": "Owner\'s name"}', {"header": "Owner's name"}),
    ('["it\'s", "fine"]', ["it's", "fine"]),
    ('{"quote": "\u201chi\u201d", "n": 1}', {"quote": "\u201chi\u201d", "n": 1}),
    ('[{"a": 1}, {"b": 2}]', [{"a": 1}, {"b": 2}]),
    ("42", 42),
    ('"text"', "text"),
    ("false", False),
    ("null", None),
    # single quotes
    ("['a', 'b']", ["a", "b"]),
    ("{'a': 'x', 'n': [1, 2]}", {"a": "x", "n": [1, 2]}),
    ("{'title': 'Owners', 'note': None}", {"title": "Owners", "note": None}),
    # Python's True and False in value position, as a dict is written
    ("{'key_column': 'Region', 'sum_values': False, 'sum_columns': []}",
     {"key_column": "Region", "sum_values": False, "sum_columns": []}),
    ("{'key_column': 'Region', 'sum_values': True, 'sum_columns': ['Amount']}",
     {"key_column": "Region", "sum_values": True, "sum_columns": ["Amount"]}),
    ('{"a": True, "b": False, "c": None}', {"a": True, "b": False, "c": None}),
    # only in value position: a bare True in a list is left alone
    ("[True, False]", ["True", "False"]),
    # trailing commas and typographic quotes
    ('["a", "b",]', ["a", "b"]),
    ('{"a": 1, "b": [1, 2,],}', {"a": 1, "b": [1, 2]}),
    ("{\u201ca\u201d: \u201cx\u201d}", {"a": "x"}),
    # list salvage
    ("[alpha, beta , gamma]", ["alpha", "beta", "gamma"]),
    ("[alpha, alpha, , beta]", ["alpha", "alpha", "beta"]),
    ("[,]", []),
    ("[ ,, ]", []),
    ("[don't, stop]", ['don"t', "stop"]),
    ("['  padded  ', \"x\"y]", ["  padded  ", 'x"y']),
    # not JSON, no statements
    ("[1, 2", []),
    ("just prose", []),
    ("x = 1\ny = 2", []),
    ("use df.loc somewhere", []),
    # statement salvage
    ("Here you go:\n  df.columns = ['a']\nnot this\n  n = 2\r\ndf.drop(0)\n", [
        'df.columns = ["a"]', "n = 2", "df.drop(0)"]),
    # fences
    ('```json\n{"a": 1}\n```', {"a": 1}),
    ("```\n[1, 2]\n```\n", [1, 2]),
    ('```json\n{"a": "it\'s"}\n```', {"a": "it's"}),
    ('Answer: ```json\n{"a": 1}\n```', {"a": 1}),
    ("```\nno json here\n```", []),
    # fence lines ended by CRLF, or with a blank before the language tag
    ("```json\r\n[1, 2]\r\n```", [1, 2]),
    ("``` json\n[\"a\"]\n```\r\n", ["a"]),
    # extraction of the outermost object
    ('Sure! {"a": {"b": 1}} Hope this helps.', {"a": {"b": 1}}),
    ("Sure! {'a': 1} done", {"a": 1}),
    ('first {"a": 1} then {"b": 2}', []),
]


@pytest.mark.parametrize("answer, expected", CASES)
def test_answers(answer, expected):
    result = parse(answer)
    assert result == expected
    assert type(result) is type(expected)


@pytest.mark.parametrize("answer, expected", CASES)
def test_debug_changes_no_result(capsys, answer, expected):
    assert parse(answer, debug=True) == expected


def test_results_are_new_lists():
    first, second = parse(""), parse("")
    assert first == [] and first is not second


@pytest.mark.parametrize("answer, lines", [
    ("", [TEXTS["empty_notice"]]),
    ("[1, 2]", []),
    ("[a, b]", [TEXTS["list_decode_notice"][0]
                + "Expecting value: line 1 column 2 (char 1)" + TEXTS["list_decode_notice"][1]]),
    ("plain", [TEXTS["value_decode_notice"][0] + "Expecting value: line 1 column 1 (char 0)"
               + TEXTS["value_decode_notice"][1], TEXTS["no_result_notice"] + "plain"]),
    ("df.x = 1", [TEXTS["value_decode_notice"][0] + "Expecting value: line 1 column 1 (char 0)"
                  + TEXTS["value_decode_notice"][1]]),
])
def test_debug_notices(capsys, answer, lines):
    parse(answer, debug=True)
    assert capsys.readouterr().out.splitlines() == lines
    parse(answer, debug=False)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("answer, error", [(None, AttributeError), (12, AttributeError)])
def test_answer_that_is_not_a_text(answer, error):
    with pytest.raises(error):
        parse(answer)


class FailingRe:
    """The real re module, but one function fails."""

    def __init__(self, failing, error):
        import re
        self._re, self._failing, self._error = re, failing, error

    def __getattr__(self, name):
        if name == self._failing:
            def fail(*args, **kwargs):
                raise self._error
            return fail
        return getattr(self._re, name)


@pytest.mark.parametrize("failing, answer, lead", [
    ("sub", "```\nx\n```", "fence_lead"),
    ("findall", "not json", "extract_lead"),
    ("sub", "not json", "cleanup1_lead"),
])
def test_a_failing_step_is_wrapped(monkeypatch, failing, answer, lead):
    inner = ValueError("boom")
    monkeypatch.setattr(quarvel, "_re", FailingRe(failing, inner))
    with pytest.raises(Exception) as e:
        parse(answer)
    assert type(e.value) is Exception
    assert str(e.value) == TEXTS[lead] + "boom"
    assert e.value.__context__ is inner and e.value.__cause__ is None


def test_interrupt_in_a_step_is_not_wrapped(monkeypatch):
    monkeypatch.setattr(quarvel, "_re", FailingRe("findall", KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        parse("not json")


def test_bytes_fail_in_the_fence_step():
    with pytest.raises(Exception) as e:
        parse(b"[1]")
    assert type(e.value) is Exception
    assert str(e.value).startswith(TEXTS["fence_lead"])
    assert type(e.value.__context__) is TypeError


def test_other_json_errors_pass(monkeypatch):
    def loads(text):
        raise RecursionError("too deep")
    fake_json = types.SimpleNamespace(loads=loads, JSONDecodeError=json.JSONDecodeError,
                                      dumps=json.dumps)
    monkeypatch.setattr(quarvel, "_json", fake_json)
    with pytest.raises(RecursionError):
        parse("[1]")
