"""split_text_segments and find_sentence_cut, the private steps of compress_text."""
import re

import pytest

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.tokens
C = stages.constants
FWD, BWD = C["forward_direction_name"], C["backward_direction_name"]


@pytest.mark.parametrize("text,segments", [
    ("", []),
    ("   \t ", []),
    ("plain words only", ["plain", "words", "only"]),
    # Full stops stand alone, so the cut search can see them; commas stay on the word.
    ("One, two. Three...", ["One,", "two", ".", "Three", ".", ".", "."]),
    # Words the primary pattern accepts are never cut.
    ("see v2.0, e.g. https://x.org/a.b or a@b.io.",
     ["see", "v2.0,", "e.g.", "https://x.org/a.b", "or", "a@b.io."]),
    ("it's well-known (really)!", ["it's", "well-known", "(", "really", ")!"]),
    # Kept stretches: whole, blanks inside included, at the start, side by side.
    ("[Table 1] shows `a  b` here", ["[Table 1]", "shows", "`a  b`", "here"]),
    ("[a][b]", ["[a]", "[b]"]),
    ("[a]   \t  [b]", ["[a]", "[b]"]),
    ("x [a]   ", ["x", "[a]"]),
    ("head […] tail.", ["head", "[…]", "tail", "."]),
    # Tabs and line breaks separate words like one blank.
    ("a\tb\nc  d", ["a", "b", "c", "d"]),
    # A bracket too long to be kept whole is cut like any text.
    ("[" + "w " * 50 + "]", ["["] + ["w"] * 50 + ["]"]),
])
def test_segments(text, segments):
    assert stages.split_text_segments(text) == segments


class RecordingRe:
    """The real re module, recording which patterns the segmentation asks for."""

    def __init__(self):
        self.calls = []
        self.UNICODE = re.UNICODE

    def compile(self, pattern, flags=0):
        self.calls.append(("compile", pattern))
        return re.compile(pattern, flags)

    def findall(self, pattern, string, flags=0):
        self.calls.append(("findall", pattern, flags))
        return re.findall(pattern, string, flags)


@pytest.fixture
def recording_re(monkeypatch):
    fake = RecordingRe()
    monkeypatch.setattr(q, "_re", fake)
    return fake


def test_piece_pattern_before_and_after_kept_stretches(recording_re):
    assert stages.split_text_segments("ab. [k] cd v1") == ["ab", ".", "[k]", "cd", "v1"]
    primary, secondary = C["primary_pattern"], C["secondary_pattern"]
    gap, tail = C["gap_piece_pattern"], C["tail_piece_pattern"]
    assert recording_re.calls == [
        ("compile", secondary),
        ("compile", primary), ("findall", gap, re.UNICODE),       # "ab."
        ("compile", primary), ("findall", tail, re.UNICODE),      # "cd"
        ("compile", primary),                                     # "v1": kept whole
    ]


def test_without_kept_stretch_only_the_tail_pattern(recording_re):
    stages.split_text_segments("one two")
    patterns = {call[1] for call in recording_re.calls if call[0] == "findall"}
    assert patterns == {C["tail_piece_pattern"]}


def test_compiled_patterns():
    assert stages.compile_primary_pattern().pattern == C["primary_pattern"]
    assert stages.compile_secondary_pattern().pattern == C["secondary_pattern"]
    assert stages.compile_primary_pattern().flags == re.compile("").flags


def test_text_that_is_not_a_string_fails():
    with pytest.raises(TypeError):
        stages.split_text_segments(None)


W, S = "word", "."


@pytest.mark.parametrize("tokens,limit,direction,expected", [
    ([], 0, FWD, 0),
    ([W, W], 5, FWD, 5),                 # beyond the end: nothing is read
    ([W, S, S, W], 1, FWD, 3),
    ([W, S, S], 1, FWD, 2),              # the last full stop is not crossed
    ([W, S, S, W], 3, BWD, 1),
    ([S, S, W], 2, BWD, 0),              # may reach the start
    ([W, W], -4, BWD, -4),               # a tail longer than the line
    ([W, W, S], 1, FWD, 1),              # next token is not a full stop
    ([S, W, W], 2, BWD, 2),
    ([W, "..", ". ", "w."], 1, FWD, 1),  # only a token equal to "." counts
    ([W, S, W], 2, "", 1),               # any other text selects the backward move
    ([W, S, W], 2, "FORWARD", 1),
    ((W, S, S, W), 1, FWD, 3),           # any sequence
    ([W, S, S, W], True, FWD, 3),
    ([W, S, W, S], -1, FWD, 0),          # reads tokens[-1]: counts from the end
    ([W, S, S, W], -3, FWD, -1),
])
def test_sentence_cut(tokens, limit, direction, expected):
    assert stages.find_sentence_cut(tokens, limit, direction) == expected
    assert stages.find_sentence_cut(tokens=tokens, limit=limit, direction=direction) == expected


def test_default_direction():
    result = stages.find_sentence_cut([W, S, S, W], 1)
    assert result == (3 if C["default_direction_name"] == FWD else 1)


@pytest.mark.parametrize("tokens,limit,direction,error", [
    ([W, S], 5, BWD, IndexError),
    ([W, S], -5, FWD, IndexError),
    ([W, S, S], 1.0, FWD, TypeError),
    ([W, S, S], 2.0, BWD, TypeError),
])
def test_sentence_cut_errors(tokens, limit, direction, error):
    with pytest.raises(error):
        stages.find_sentence_cut(tokens, limit, direction)
