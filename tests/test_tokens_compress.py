"""compress_text: shortening and removal cycles towards the token budget."""
import pytest
import tiktoken

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

GAP = " […] "
MARK = "[…]"
BUDGET = 5000
TAB = "    "
ESTIMATE_WARNING = ("Warning: estimate_tokens() was given a value that is not a string; "
                    "counting it as 0 tokens.")
MODEL = "gpt-4o"
q.get_tokenizer("any")  # points tiktoken at the encoding files that ship with litellm
ENC = tiktoken.get_encoding("cl100k_base")


class Estimator:
    """Stands in for estimate_tokens: over the budget until call number `fits_at`."""

    def __init__(self, fits_at=None):
        self.fits_at = fits_at
        self.texts = []
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args[1:], kwargs))
        self.texts.append(args[0])
        return 0 if len(self.texts) - 1 == self.fits_at else BUDGET + 1


@pytest.fixture
def estimator(monkeypatch):
    def install(fits_at=None):
        fake = Estimator(fits_at)
        monkeypatch.setattr(q, "estimate_tokens", fake)
        return fake
    return install


def words(prefix, count):
    return " ".join(f"{prefix}{chr(97 + i % 26)}" for i in range(count)).split()


def outline(middle, edge="e"):
    """Ten edge lines, the given middle lines, ten edge lines."""
    return [edge] * 10 + middle + [edge] * 10


@pytest.mark.parametrize("value", [None, ""])
def test_false_input_gives_empty_text(value, estimator):
    fake = estimator()
    assert q.compress_text(value, MODEL) == ""
    assert fake.texts == []


@pytest.mark.parametrize("text", ["short", "\tindented\twith tabs \n\n", "  [a] b.\r\n c  "])
def test_text_that_fits_is_the_same_object(text):
    assert q.compress_text(text, MODEL) is text


def test_true_value_that_is_not_text_comes_back(capsys):
    value = ["not", "text"]
    assert q.compress_text(value, MODEL) is value
    assert capsys.readouterr().out == ESTIMATE_WARNING + "\n"


def test_estimates_use_the_current_estimate_tokens(estimator):
    fake = estimator(fits_at=1)
    q.compress_text("a\nb", "some-model")
    # No cycle changes a line of it, so it is estimated once.
    assert fake.texts == ["a\nb"]
    assert fake.calls == [(("some-model",), {})]


def w(*parts):
    return " ".join(parts)


HEAD9 = words("h", 9)
# Cut in every cycle, so that the first cycle's text is estimated, and fits.
CUT_EVERY_CYCLE = w(*words("c", 30))
# One middle line (index 10) in an otherwise trivial text, first cycle: limits 9 and 6.
MIDDLE_LINE_CASES = [
    ("15 segments stay", "    " + w(*words("s", 15)), "    " + w(*words("s", 15))),
    ("16 segments lose the tenth", "    " + w(*words("s", 16)),
     "    " + w(*words("s", 16)[:9]) + GAP + w(*words("s", 16)[10:])),
    ("blanks between segments collapse", "  " + "   ".join(words("s", 16)),
     "  " + w(*words("s", 16)[:9]) + GAP + w(*words("s", 16)[10:])),
    ("full stops after the head cut stay with the head",
     w(*HEAD9[:8], HEAD9[8] + "..", *words("t", 10)),
     w(*HEAD9, ".", ".") + GAP + w(*words("t", 10)[4:])),
    ("full stops before the tail cut go with the tail",
     w(*words("h", 9), "ten.", *words("t", 6)),
     w(*words("h", 9)) + GAP + w(".", *words("t", 6))),
    ("a kept stretch keeps its blanks",
     w(*words("h", 9), *words("x", 3), "[kept   stretch]", *words("t", 5)),
     w(*words("h", 9)) + GAP + w("[kept   stretch]", *words("t", 5))),
    ("empty line", "", ""),
    ("whitespace only", "   ", "   "),
]


@pytest.mark.parametrize("name,line,expected", MIDDLE_LINE_CASES, ids=[c[0] for c in MIDDLE_LINE_CASES])
def test_shortening_of_a_middle_line(estimator, name, line, expected):
    lines = outline([line, CUT_EVERY_CYCLE] + ["m"] * 4)
    estimator(fits_at=1)
    result = q.compress_text("\n".join(lines), MODEL).split("\n")
    assert result[10] == expected
    assert result[:10] == lines[:10] and result[12:] == lines[12:]


@pytest.mark.parametrize("count,shortened", [(20, False), (21, True)])
def test_edge_lines_keep_ten_and_ten(estimator, count, shortened):
    line = "    " + w(*words("s", count))
    lines = outline(["m"] * 5)
    lines[3] = line
    lines[-2] = line
    estimator(fits_at=1)
    result = q.compress_text("\n".join(lines), MODEL).split("\n")
    segs = words("s", count)
    expected = "    " + w(*segs[:10]) + GAP + w(*segs[-10:]) if shortened else line
    assert result[3] == expected and result[-2] == expected


def test_limits_shrink_per_cycle_to_three(estimator):
    indent = " " * 12                     # width 12: cycles at 12, 8, 4 and 0
    lines = ["r"] * 10 + [indent + w(*words("s", 30)), indent + "x", indent + "y"] + ["r"] * 10
    fake = estimator()
    q.compress_text("\n".join(lines), MODEL)
    segs = words("s", 30)
    # Cycle 12 estimates its cut and its removal; the others only their cut, since their
    # removal (no lines at 8, 4 or 0 but edge lines) leaves the text as it is.
    assert len(fake.texts) == 1 + 2 + 1 + 1 + 1
    shortened = [text.split("\n")[10] for text in fake.texts[1:2] + fake.texts[3:]]
    # Each cycle cuts the line again, its earlier gap included, with that cycle's limits.
    assert shortened == [indent + w(*segs[:head]) + GAP + w(*segs[-tail:])
                         for head, tail in [(9, 6), (8, 5), (7, 4), (6, 3)]]


def test_twenty_lines_or_fewer_are_all_edge_lines(estimator):
    lines = ["root"] + ["    " + w(*words("s", 16))] * 19
    fake = estimator()
    text = "\n".join(lines)
    assert q.compress_text(text, MODEL) == text
    assert len(fake.texts) == 1   # no cycle changes a line, so nothing is estimated again


# Widths 0, 4 and 8; cycles at 8, 4 and 0.
REMOVAL = (["top"] + [f"    s{i}" for i in range(9)]
           + ["        d10", "        d11", "        d12", "    k13", "        d14", "        d15"]
           + [f"    e{i}" for i in range(10)])
AFTER_LEVEL_8 = (REMOVAL[:10] + ["        d10", "        " + MARK, "    k13", "        " + MARK,
                                 "        d15"] + REMOVAL[16:])
# k13 goes at level 4 and its gap absorbs the deeper gap right before it.
AFTER_LEVEL_4 = (REMOVAL[:10] + ["        d10", "    " + MARK, "        " + MARK, "        d15"]
                 + REMOVAL[16:])


def test_removal_at_several_widths(estimator):
    fake = estimator()
    result = q.compress_text("\n".join(REMOVAL), MODEL)
    assert result == "\n".join(AFTER_LEVEL_4)
    # The cuts leave every line as it is: only what each removal made is estimated.
    assert fake.texts == ["\n".join(REMOVAL), "\n".join(AFTER_LEVEL_8),
                          "\n".join(AFTER_LEVEL_4)]


@pytest.mark.parametrize("fits_at,expected", [(0, REMOVAL), (1, AFTER_LEVEL_8),
                                              (2, AFTER_LEVEL_4)])
def test_first_result_that_fits_is_returned(estimator, fits_at, expected):
    fake = estimator(fits_at=fits_at)
    assert q.compress_text("\n".join(REMOVAL), MODEL) == "\n".join(expected)
    assert len(fake.texts) == fits_at + 1


def test_levels_step_by_four_from_the_deepest(estimator):
    # Largest width 6: cycles at 6 and 2; width 4 is never a level, nothing at 0.
    middle = (["      a"] * 4 + ["    b"] * 4 + ["  c"] * 4)
    lines = outline(middle)
    fake = estimator()
    result = q.compress_text("\n".join(lines), MODEL).split("\n")
    assert result[10:-10] == ["      a", "      " + MARK, "      a", "    b", "    b", "    b",
                              "    b", "  c", "  " + MARK, "  c"]
    assert len(fake.texts) == 3   # the text, and what each of the two removals made


def test_whitespace_only_lines_count_their_whole_width(estimator):
    lines = outline(["    x", "        ", "        ", "        ", "        ", "    y"])
    estimator()
    result = q.compress_text("\n".join(lines), MODEL).split("\n")
    assert result[10:-10] == ["    x", "        ", "        " + MARK, "        ", "    y"]


def test_first_and_last_of_a_level_count_over_the_whole_text(estimator):
    # Lines 0 and 25 have the deepest width, so every middle line of it may go.
    lines = outline(["    z"] * 6, edge="r")
    lines[0] = lines[-1] = "    z"
    estimator()
    result = q.compress_text("\n".join(lines), MODEL).split("\n")
    assert result[10:-10] == ["    " + MARK]


def test_tabs_trailing_lines_and_outer_whitespace(estimator):
    text = "\tfirst\n" + "\n".join(outline(["\t\tdeep"] * 3)) + "\n\n"
    estimator(fits_at=1)
    result = q.compress_text(text, MODEL)
    assert result == text.replace("\t", TAB).strip()
    assert result.startswith("first") and not result.endswith("\n")


def test_errors_pass_unchanged(monkeypatch):
    error = ValueError("estimate failed")
    calls = []

    def failing(text, model):
        calls.append(text)
        if len(calls) == 2:
            raise error
        return BUDGET + 1
    monkeypatch.setattr(q, "estimate_tokens", failing)
    with pytest.raises(ValueError) as info:
        q.compress_text("\n".join(REMOVAL), MODEL)
    assert info.value is error


def test_segmentation_errors_pass_unchanged(monkeypatch, estimator):
    estimator()

    class BrokenRe:
        def compile(self, *args):
            raise RuntimeError("broken re")
    monkeypatch.setattr(q, "_re", BrokenRe())
    with pytest.raises(RuntimeError, match="^broken re$"):
        q.compress_text("a b c", MODEL)


def test_tokenizer_failure_falls_back_to_the_length_estimate(monkeypatch):
    def failing(model_name):
        raise RuntimeError("no tokenizer")
    monkeypatch.setattr(q, "get_tokenizer", failing)
    text = "\n".join(["line"] * 10)
    assert q.compress_text(text, MODEL) is text
    big = "\n".join(["w " * 300] * 40)       # 24,000 characters: over the budget
    assert q.compress_text(big, MODEL) != big


# With the real tokenizer.

def count(text):
    return len(ENC.encode(text))


def test_real_count_one_cycle_of_shortening():
    lines = [("    " if i % 2 else "") + w(*[f"w{i}x{j}" for j in range(250)]) for i in range(40)]
    text = "\n".join(lines)
    assert count(text) > BUDGET
    result = q.compress_text(text, MODEL)
    assert count(result) <= BUDGET
    expected = []
    for i, line in enumerate(lines):
        segs = line.split()
        head, tail = (9, 6) if 10 <= i < 30 else (10, 10)
        expected.append(line[:len(line) - len(line.lstrip())] + w(*segs[:head]) + GAP
                        + w(*segs[-tail:]))
    assert result == "\n".join(expected).strip()


def test_real_count_text_that_cannot_fit():
    text = "\n".join(["alpha beta gamma delta"] * 3000) + "\n"
    assert count(text) > BUDGET
    result = q.compress_text(text, MODEL)
    assert result == text.strip()
    assert count(result) > BUDGET


def test_real_count_deep_outline_needs_removals():
    shape = [0, 1, 2, 3, 3, 3, 2, 3, 3]
    lines = ["    " * shape[i % 9] + f"item {i} of the outline with some words" for i in range(1800)]
    text = "\n".join(lines)
    assert count(text) > BUDGET
    result = q.compress_text(text, MODEL)
    assert count(result) <= BUDGET
    out = result.split("\n")
    assert out[:10] == [lines[0].strip()] + lines[1:10]
    # Levels 12, 8 and 4 were each thinned out; the top level is never deleted.
    for width in (4, 8, 12):
        assert " " * width + MARK in out
    assert [line for line in out if not line.startswith(" ")] == \
        [line for line in lines if not line.startswith(" ")]
    # Each run of deletions left one marker: no marker directly follows one as deep.
    for before, after in zip(out, out[1:]):
        if before.strip() == MARK and after.strip() == MARK:
            assert len(after) > len(before)


# The cycles step by step, as plainly as they can be written, to hold the compressor's
# shortcuts (segments remembered per line text, gap markers noted as lines are kept)
# to the same results.

def reference_compress(text, estimate):
    def width(line):
        return len(line) - len(line.lstrip())
    fwd, bwd = "forward", "backward"
    cut = _quarvel_stages.tokens.find_sentence_cut
    lines = text.replace("\t", TAB).split("\n")
    level, head, tail = max(map(width, lines)), 9, 6  # the first segments kept, the last
    while level >= 0:
        n, new = len(lines), []
        for i, line in enumerate(lines):
            segs = _quarvel_stages.tokens.split_text_segments(line.lstrip())
            h, t = (head, tail) if 10 <= i < n - 10 else (10, 10)
            c, d = cut(segs, h, fwd), cut(segs, len(segs) - t, bwd)
            new.append(" " * width(line) + " ".join(segs[:c]).rstrip() + GAP
                       + " ".join(segs[d:]).lstrip() if c < d else line)
        lines = new
        fits = estimate("\n".join(lines)) <= BUDGET
        if not fits and level > 0:
            same = [i for i, line in enumerate(lines) if width(line) == level]
            new = []
            for i, line in enumerate(lines):
                if i < 10 or i >= n - 10 or width(line) != level or i in (same[0], same[-1]):
                    new.append(line)
                    continue
                while new and new[-1].strip() == MARK and width(new[-1]) >= level:
                    new.pop()
                new.append(" " * level + MARK)
            lines = new
            fits = estimate("\n".join(lines)) <= BUDGET
        if fits:
            break
        level, head, tail = level - 4, max(head - 1, 3), max(tail - 1, 3)
    return "\n".join(lines).strip()


def distinct_in_turn(texts):
    return [t for i, t in enumerate(texts) if i == 0 or t != texts[i - 1]]


def test_a_staircase_is_estimated_once(monkeypatch):
    # Each width has one line, and six segments stay at the limits' floor: no cycle
    # changes a line.
    lines = [w(*words("t", 6))] * 200 + [" " * i + f"step {i}" for i in range(400)]
    text = "\n".join(lines)
    calls = []

    def estimate(t, *_):
        calls.append(t)
        return BUDGET + 1
    monkeypatch.setattr(q, "estimate_tokens", estimate)
    assert q.compress_text(text, MODEL) == text.strip()
    assert calls == [text]


def test_same_result_as_the_cycles_step_by_step(monkeypatch):
    import random
    rng = random.Random(3)
    vocab = ["alpha", "b.", ".", "..", "[gap x]", "`co de`", "3.5", "e.g.", "x,", MARK, "don't"]
    indents = ["", "  ", "    ", "      ", "        ", "            ", "\t", "\t\t", " \t",
               " " * 28]                           # deep enough for the limits' floor
    for _ in range(300):
        lines = [rng.choice(indents) + " ".join(rng.choice(vocab) for _ in range(
                 rng.choice([0, 1, 8, 15, 16, 21, 30]))) for _ in range(rng.randint(1, 60))]
        text = "\n".join(lines) + rng.choice(["", "\n"])
        share = rng.choice([0.9, 0.6, 0.3, 0.05])     # how much of the text fits the budget

        ours, plain = [], []

        def estimate(t, *_):
            ours.append(t)
            return int(len(t) * BUDGET / (share * len(text)))

        def plain_estimate(t):
            plain.append(t)
            return int(len(t) * BUDGET / (share * len(text)))
        monkeypatch.setattr(q, "estimate_tokens", estimate)
        assert q.compress_text(text, MODEL) == reference_compress(text, plain_estimate), repr(text)
        # A text that a cycle left as it was is not estimated again.
        assert ours == distinct_in_turn([text] + plain), repr(text)


# Levels that no line has: the cycles there repeat the one before once the limits stop
# shrinking, and are skipped.

def test_levels_without_lines_give_the_same_result(monkeypatch):
    import random
    rng = random.Random(23)
    vocab = ["alpha", "b.", ".", "[gap x]", "3.5", "x,", MARK, "omega"]
    fewer = 0
    for _ in range(200):
        widths = rng.sample(range(0, 90), rng.randint(1, 4))   # far apart, not on steps of 4
        lines = [" " * rng.choice(widths) + " ".join(rng.choice(vocab) for _ in range(
                 rng.choice([0, 1, 8, 16, 30]))) for _ in range(rng.randint(1, 50))]
        text = "\n".join(lines)
        share = rng.choice([0.6, 0.3, 0.05, 0.001])           # the last never fits
        calls = []

        def estimate(t, *_):
            calls.append(t)
            return int(len(t) * BUDGET / (share * len(text)))
        monkeypatch.setattr(q, "estimate_tokens", estimate)
        result = q.compress_text(text, MODEL)
        made = len(calls)
        assert result == reference_compress(text, estimate), repr(text)
        fewer += made < len(calls) - made
    assert fewer > 50     # the shortcut was taken, not only the same result reached


def test_one_deeply_indented_line_in_35_kb(monkeypatch):
    from time_limits import time_limit
    lines = [("    " * (i % 3)) + w(*[f"w{i}x{j}" for j in range(12)]) for i in range(227)]
    lines[113] = " " * 16_000 + "deep"
    text = "\n".join(lines)
    assert 34_000 < len(text.encode()) < 36_000 and count(text) > BUDGET
    # Counted in Python, so that the alarm reaches into the cycles.
    monkeypatch.setattr(q, "estimate_tokens", lambda t, m: count(t))
    with time_limit(1.0):
        result = q.compress_text(text, MODEL)
    assert count(result) <= BUDGET
    assert " " * 16_000 + "deep" in result.split("\n")
