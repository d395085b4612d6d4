"""The parser of model answers: answers -> values."""

import json
import random
import re
import types

import pytest

import vusk_chunker.quarvel as quarvel
from requests_helpers import context, stages
from time_limits import time_limit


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
    ("", ["The model answer is empty."]),
    ("[1, 2]", []),
    ("[a, b]", ["The bracketed model answer is not valid JSON (Expecting value: line 1 column 2 "
                "(char 1)); splitting it at commas."]),
    ("plain", ["The model answer is not valid JSON (Expecting value: line 1 column 1 (char 0)).",
               "Nothing could be read from the model answer: plain"]),
    ("df.x = 1", ["The model answer is not valid JSON (Expecting value: line 1 column 1 (char 0))."]),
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
        # "sub#2": the second call of sub fails, the first works.
        name, _, nth = failing.partition("#")
        self._re, self._failing, self._error = re, name, error
        self._calls_left = int(nth or 1)

    def __getattr__(self, name):
        if name == self._failing:
            real = getattr(self._re, name)

            def fail(*args, **kwargs):
                self._calls_left -= 1
                if self._calls_left == 0:
                    raise self._error
                return real(*args, **kwargs)
            return fail
        return getattr(self._re, name)


class ReplaceFails(str):
    """A text whose replace() of one substring fails."""

    def __new__(cls, text, target, error):
        self = super().__new__(cls, text)
        self.target, self.error = target, error
        return self

    def replace(self, old, new, *args):
        if old == self.target:
            raise self.error
        return ReplaceFails(str.replace(self, old, new, *args), self.target, self.error)


class ReWithFailingReplace:
    """The real re module, but the texts its sub() makes fail to replace one substring."""

    def __init__(self, target, error):
        import re
        self._re, self._target, self._error = re, target, error

    def sub(self, *args, **kwargs):
        return ReplaceFails(self._re.sub(*args, **kwargs), self._target, self._error)

    def __getattr__(self, name):
        return getattr(self._re, name)


@pytest.mark.parametrize("target, message", [
    ("'", "Could not replace single quotes in the model answer: boom"),
    (": None", "Could not replace Python nulls in the model answer: boom"),
])
def test_a_failing_replacement_is_wrapped(monkeypatch, target, message):
    inner = ValueError("boom")
    monkeypatch.setattr(quarvel, "_re", ReWithFailingReplace(target, inner))
    with pytest.raises(Exception) as e:
        parse("not json")
    assert type(e.value) is Exception and str(e.value) == message
    assert e.value.__context__ is inner


@pytest.mark.parametrize("failing, answer, message", [
    ("sub", "```\nx\n```", "Could not remove the code fence of the model answer: boom"),
    ("findall", "not json", "Could not extract the JSON part of the model answer: boom"),
    ("sub", "not json", "Could not drop trailing commas in the model answer: boom"),
    ("sub#2", "not json", "Could not replace typographic quotes in the model answer: boom"),
])
def test_a_failing_step_is_wrapped(monkeypatch, failing, answer, message):
    inner = ValueError("boom")
    monkeypatch.setattr(quarvel, "_re", FailingRe(failing, inner))
    with pytest.raises(Exception) as e:
        parse(answer)
    assert type(e.value) is Exception
    assert str(e.value) == message
    assert e.value.__context__ is inner and e.value.__cause__ is None


def test_a_step_error_without_a_message_is_named_by_its_class(monkeypatch):
    monkeypatch.setattr(quarvel, "_re", FailingRe("findall", MemoryError()))
    with pytest.raises(Exception) as e:
        parse("not json")
    assert str(e.value) == "Could not extract the JSON part of the model answer: MemoryError"
    assert type(e.value.__context__) is MemoryError


def test_interrupt_in_a_step_is_not_wrapped(monkeypatch):
    monkeypatch.setattr(quarvel, "_re", FailingRe("findall", KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        parse("not json")


def test_bytes_fail_in_the_fence_step():
    with pytest.raises(Exception) as e:
        parse(b"[1]")
    assert type(e.value) is Exception
    assert str(e.value) == ("Could not remove the code fence of the model answer: "
                            "startswith first arg must be bytes or a tuple of bytes, not str")
    assert type(e.value.__context__) is TypeError


def test_other_json_errors_pass(monkeypatch):
    def loads(text):
        raise RecursionError("too deep")
    fake_json = types.SimpleNamespace(loads=loads, JSONDecodeError=json.JSONDecodeError,
                                      dumps=json.dumps)
    monkeypatch.setattr(quarvel, "_json", fake_json)
    with pytest.raises(RecursionError):
        parse("[1]")


# ---- Linear time, the same results --------------------------------------------------------

def plain_parse(text, notices):
    """The parser's steps written out with the patterns it used to have (a greedy
    extraction tried from every "{", backtracking runs), printing its debug notices
    into `notices`."""
    working = text.strip()
    if not working:
        notices.append("The model answer is empty.")
        return []
    if working.startswith("```"):
        working = re.sub(r"^```[ \t]*[A-Za-z0-9_+.-]*[ \t\r]*$", "", working,
                         flags=re.MULTILINE).strip()
    try:
        return json.loads(working)
    except json.JSONDecodeError:
        pass
    found = re.findall(r"\{.*\}", working, re.DOTALL)
    if found and found[0] != working:
        working = found[0]
        try:
            return json.loads(working)
        except json.JSONDecodeError:
            pass
    working = re.sub(r",(\s*[\]}])", r"\1", working)
    working = re.sub("[\u201c\u201d]", '"', working)
    working = working.replace("'", '"')
    working = (working.replace(": None", ": null").replace(": True", ": true")
               .replace(": False", ": false"))
    stripped = working.strip()
    if stripped.startswith("[") and stripped.endswith("]"):
        try:
            return json.loads(working)
        except json.JSONDecodeError as error:
            notices.append(f"The bracketed model answer is not valid JSON ({error}); "
                           "splitting it at commas.")
        items = [piece.strip().strip("\"'") for piece in stripped[1:-1].split(",")]
        return [item for item in items if item]
    try:
        return json.loads(working)
    except json.JSONDecodeError as error:
        notices.append(f"The model answer is not valid JSON ({error}).")
    if "df." in working:
        lines = [line.strip() for line in working.split("\n")]
        lines = [line for line in lines if line.startswith("df.") or "=" in line]
        if lines:
            return lines
    notices.append(f"Nothing could be read from the model answer: {working}")
    return []


PIECES = ["{", "}", "[", "]", ",", ", ", " ", "\t", "\r", "\n", "\r\n", "```", "```json",
          "``` py", "'", '"', "\u201c", "\u201d", ": None", ": True", ": False", '"k": ',
          "'v'", "1", "2.5", "null", "true", "df.x", " = ", "Sure! ", "a", "x-y", ":"]


def random_answer(rng):
    pieces = [rng.choice(PIECES) for _ in range(rng.randint(0, 24))]
    if rng.random() < 0.3:
        pieces.insert(0, "```")
    return "".join(pieces)


@pytest.mark.parametrize("seed", range(20))
def test_the_same_results_as_the_plain_form(capsys, seed):
    # The debug notices show the working text and where JSON failed, so a step that
    # left a different text shows even where both results are empty lists.
    rng = random.Random(seed)
    for _ in range(300):
        answer = random_answer(rng)
        notices = []
        expected = plain_parse(answer, notices)
        got = parse(answer, debug=True)
        assert (got, type(got)) == (expected, type(expected)), answer
        assert capsys.readouterr().out == "".join(n + "\n" for n in notices), answer


@pytest.mark.parametrize("answer, expected", [
    # the greedy pattern tried from each of them went to the end of the text and back
    ("{" * 200_000, []),
    ("{}" + "{" * 200_000, {}),
    ('{"a": 1} and ' + "{" * 200_000, {"a": 1}),
    ("[" + "{" * 200_000 + "]", ["{" * 200_000]),
    # a fence line's runs of blanks and carriage returns, split every way
    ("```" + " " * 100_000 + "\r" * 100_000 + "x", []),
    ("```\n" + ("```" + " \r" * 100 + "x\n") * 2000 + "[1]", []),
    # blanks after many commas
    ("[" + ",   " * 100_000 + "1]", ["1"]),
])
def test_hostile_answers_in_linear_time(answer, expected):
    with time_limit(1.0):
        assert parse(answer) == expected
