"""Re-indentation of the marker lines of the model's outline."""

import random

import pytest

from text_chunking_helpers import IMAGE_1, STANDALONE, TABLE_1, TABLE_2, stages

reindent = stages.reindent_content


@pytest.mark.parametrize("outline, expected", [
    # Measured against the line above as it was read: the two markers end up siblings.
    (f"A\n    B\n    {TABLE_1}\n{TABLE_2}", f"A\n    B\n        {TABLE_1}\n        {TABLE_2}"),
    (f"A\n{TABLE_1}\n{TABLE_2}\n{TABLE_1}", f"A\n    {TABLE_1}\n    {TABLE_2}\n    {TABLE_1}"),
    # Blank lines are skipped by the search and kept in place.
    (f"A\n\n   \n{TABLE_1}", f"A\n\n   \n    {TABLE_1}"),
    # A tab is one character of indentation; the new indentation is spaces only.
    (f"    B\n\t{TABLE_1}", f"    B\n        {TABLE_1}"),
    ("\u3000\u3000B\n " + TABLE_1, "\u3000\u3000B\n      " + TABLE_1),
    # Raw counts: deeper than the line above stays, equal or less moves to above + 4.
    (f"    B\n      {TABLE_1}", f"    B\n      {TABLE_1}"),
    (f"    B\n    {TABLE_1}", f"    B\n        {TABLE_1}"),
    # Leading and trailing whitespace of a moved line is replaced and dropped.
    (f"    A\n  {TABLE_1}  \t", f"    A\n        {TABLE_1}"),
    # A marker anywhere in a line makes the whole line a marker line.
    (f"A\nsee {TABLE_1} below", f"A\n    see {TABLE_1} below"),
    (f"A\n{IMAGE_1} a photo", f"A\n    {IMAGE_1} a photo"),
    # The stand-alone marker only as the whole stripped line.
    (f"    A\n  {STANDALONE} ", f"    A\n        {STANDALONE}"),
    (f"A\n{STANDALONE} caption", f"A\n{STANDALONE} caption"),
    # A marker without its end is no marker.
    ("A\n[\U0001F4CB Table 3", "A\n[\U0001F4CB Table 3"),
    ("A\n[\U0001F5BC\uFE0F Image 3", "A\n[\U0001F5BC\uFE0F Image 3"),
    # Nothing non-blank above: unchanged.
    (f"{TABLE_1}\nA", f"{TABLE_1}\nA"),
    (f"\n  \n {TABLE_1} ", f"\n  \n {TABLE_1} "),
    # Every line boundary becomes one LF; a final one is not reproduced.
    ("A\r\nB\r\n", "A\nB"),
    ("A\rB\x0bC\x0cD\x1cE\x85F\u2028G\u2029H\n", "A\nB\nC\nD\nE\nF\nG\nH"),
    (f"A\u2028{TABLE_1}", f"A\n    {TABLE_1}"),
    ("", ""),
    ("\n", ""),
])
def test_marker_lines_become_children_of_the_line_above(outline, expected):
    assert reindent(outline) == expected


def test_a_second_pass_nests_runs_of_markers_further():
    once = reindent(f"A\n{TABLE_1}\n{TABLE_1}\n{TABLE_1}")
    twice = reindent(once)
    assert [len(line) - len(line.lstrip()) for line in once.split("\n")] == [0, 4, 4, 4]
    assert [len(line) - len(line.lstrip()) for line in twice.split("\n")] == [0, 4, 8, 8]
    assert [len(line) - len(line.lstrip()) for line in reindent(twice).split("\n")] == \
        [0, 4, 8, 12]


@pytest.mark.parametrize("value, error", [(None, AttributeError), (b"A\n[x]", TypeError)])
def test_a_value_that_is_not_text_fails(value, error):
    with pytest.raises(error):
        reindent(value)


# ---- against the steps written out ---------------------------------------------------

TABLE = "[\U0001F4CB Table "
IMAGE = "[\U0001F5BC\uFE0F Image "


def model(outline):
    """The re-indentation step by step: a backward search over the input lines."""
    lines = outline.splitlines()
    out = []
    for i, line in enumerate(lines):
        s = line.strip()
        marker = ((TABLE in s and "]" in s) or (IMAGE in s and "]" in s) or s == STANDALONE)
        if not marker:
            out.append(line)
            continue
        above = next((lines[j] for j in range(i - 1, -1, -1) if lines[j].strip()), None)
        if above is None:
            out.append(line)
            continue
        p = len(above) - len(above.lstrip())
        if len(line) - len(line.lstrip()) <= p:
            out.append(" " * (p + 4) + s)
        else:
            out.append(line)
    return "\n".join(out)


PIECES = ["A", "text", TABLE_1, TABLE + "7", IMAGE_1, STANDALONE, STANDALONE + " x", "]",
          "see " + TABLE_2 + " here", ""]
INDENTS = ["", " ", "  ", "    ", "     ", "        ", "\t", "\u3000", " \t "]
ENDS = ["\n", "\r\n", "\r", "\u2028", "\x0c"]


def test_same_result_as_the_steps_on_random_outlines():
    rng = random.Random(1234)
    for _ in range(2000):
        parts = []
        for _ in range(rng.randrange(0, 12)):
            parts.append(rng.choice(INDENTS) + rng.choice(PIECES) + rng.choice(["", " ", "\t"]))
            parts.append(rng.choice(ENDS))
        outline = "".join(parts[:-1] if rng.random() < 0.5 else parts)
        assert reindent(outline) == model(outline), repr(outline)
