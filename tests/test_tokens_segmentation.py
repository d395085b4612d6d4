"""split_text_segments and find_sentence_cut, the private steps of compress_text."""
import re

import pytest

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.tokens
FWD, BWD = "forward", "backward"
# The patterns of the segmentation, for the plain model below.
SECONDARY = r"\[[^\[\]\n]{0,80}\]|`[^`\n]{1,80}`"
PRIMARY = r"[\d@:.](?:(?<=[\d@])|(?<=\w\.)(?=\w)|(?<=:)(?=//))"
WORD_PIECE = r"\w+(?:['’-]\w+)*[,;:!?]*|\.|[^\w\s.]+"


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
        self.calls.append((pattern, flags))
        return re.compile(pattern, flags)


@pytest.fixture
def recording_re(monkeypatch):
    fake = RecordingRe()
    monkeypatch.setattr(q, "_re", fake)
    return fake


@pytest.mark.parametrize("text,pieces", [
    # Words between stretches and after the last one are cut by one pattern, compiled once.
    ("ab. [k] cd v1", [WORD_PIECE]),
    ("ab. [k]", [WORD_PIECE]),
    ("one two", [WORD_PIECE]),
    ("[k]", []),
])
def test_patterns_are_taken_from_the_current_re(recording_re, text, pieces):
    stages.split_text_segments(text)
    words = [(PRIMARY, 0)] if len(pieces) else []
    assert recording_re.calls == [(SECONDARY, 0)] + words + \
        [(p, re.UNICODE) for p in pieces]


def reference_segments(text):
    """The segmentation word by word, as plainly as it can be written."""
    secondary, primary = re.compile(SECONDARY), re.compile(PRIMARY)
    out, position = [], 0

    def add(stretch, piece_pattern):
        for word in stretch.split():
            if primary.search(word):
                out.append(word)
            else:
                out.extend(re.findall(piece_pattern, word, re.UNICODE))
    for match in list(secondary.finditer(text)):
        start, end = match.span()
        if start > position:
            add(text[position:start], WORD_PIECE)
        out.append(match.group())
        position = end
    if position < len(text):
        add(text[position:], WORD_PIECE)
    return out


def test_same_segments_as_the_word_by_word_cut():
    import random
    rng = random.Random(7)
    alphabet = list("abcXYZ019٣é_'’-.,;:!?()[]`@/ \t\u00a0\u2003…") + ["://", "[…]", "e.g.", " "]
    for _ in range(20000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))
        assert stages.split_text_segments(text) == reference_segments(text), repr(text)


@pytest.mark.parametrize("value", [None, b"bytes", 42])
def test_text_that_is_not_a_string_fails(value):
    # The re module's own error, as the secondary scan of the line raises it.
    with pytest.raises(TypeError) as direct:
        re.compile(SECONDARY).finditer(value)
    with pytest.raises(TypeError) as info:
        stages.split_text_segments(value)
    assert str(info.value) == str(direct.value)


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
    assert result == 3  # forward


@pytest.mark.parametrize("tokens,limit,direction,error", [
    ([W, S], 5, BWD, IndexError),
    ([W, S], -5, FWD, IndexError),
    ([W, S, S], 1.0, FWD, TypeError),
    ([W, S, S], 2.0, BWD, TypeError),
])
def test_sentence_cut_errors(tokens, limit, direction, error):
    with pytest.raises(error):
        stages.find_sentence_cut(tokens, limit, direction)
