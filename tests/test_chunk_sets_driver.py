"""assemble_chunk_sets: the budget loop, the sets and their texts, the errors."""
import random
import sys
import re

import pytest

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

import chunk_sets_model as model

CS = _quarvel_stages.chunk_sets
MODEL = "gpt-4o"
WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven"]
WEIGHT = re.compile(r"t(\d+)")


def exact_text(k, tokens):
    """A text of exactly `tokens` tokens: one distinct word, then " a" repeated."""
    return WORDS[k] + " a" * (tokens - 1)


def chunk(index, depth, text):
    return {"chunk_index": index, "depth": depth, "text": text}


@pytest.fixture
def weights(monkeypatch):
    """estimate_tokens counts the weights written as tN in a text; calls are recorded."""
    calls = []

    def estimate(text, model_name):
        calls.append(text)
        return sum(int(w) for w in WEIGHT.findall(text))
    monkeypatch.setattr(q, "estimate_tokens", estimate)
    return calls


def outline(depths, tokens):
    return [chunk(i, d, exact_text(i, t)) for i, (d, t) in enumerate(zip(depths, tokens))]


def plain(sets):
    """(indices, text) per set, each chunk text shown by its first word."""
    return [(s["chunk_indices"], re.sub(r"( a)+", "", s["content"])) for s in sets]


WORKED_SETS = [([0, 4, 5], "zero\n[…]\nfour\nfive"), ([0, 1, 3], "zero\none\n[…]\nthree"),
               ([0, 1, 2], "zero\none\ntwo"), ([6, 7], "six\nseven")]


def test_worked_outline_stops_at_3190(capsys):
    chunks = outline([0, 1, 2, 2, 1, 2, 0, 1], [2500, 1500, 1600, 1600, 300, 800, 200, 3000])
    sets, stats = CS.assemble_chunk_sets_with_stats(chunks, MODEL)
    assert (stats["start_budget"], stats["budget"]) == (3300, 3190)
    assert plain(sets) == WORKED_SETS
    assert [s["set_index"] for s in sets] == [0, 1, 2, 3]
    assert [list(s) for s in sets] == [["set_index", "chunk_indices", "content"]] * 4
    assert sets[3]["content"] == chunks[6]["text"] + "\n" + chunks[7]["text"]
    assert capsys.readouterr().out == "Assembling chunk sets\nChunk sets built: 4\n"
    rng = random.Random(3)
    shuffled = chunks[:]
    rng.shuffle(shuffled)
    assert CS.assemble_chunk_sets(shuffled, MODEL) == sets


def test_a_set_dearer_than_its_totals_lowers_the_budget_further():
    """The totals fit at 3190 but the joined set costs 7003; a lower budget fits."""
    chunks = outline([0, 1, 2, 2, 1, 2, 0, 1], [2500, 1500, 1500, 1500, 300, 800, 200, 3000])
    with pytest.raises(Exception) as e:  # the loop as it stood would stop there
        model.assemble(chunks, lambda t, m: q.estimate_tokens(t, m), MODEL, False, [],
                       retry_oversize=False)
    assert str(e.value) == ("Chunk set assembly failed: Chunk set 1 (chunks 0 to 3) is "
                            "estimated at 7003 tokens, above the limit of 7000 tokens")
    sets, stats = CS.assemble_chunk_sets_with_stats(chunks, MODEL)
    assert stats["budget"] == 2990
    assert plain(sets) == WORKED_SETS
    assert [q.estimate_tokens(s["content"], MODEL) for s in sets] == [3604, 5504, 5502, 3201]


@pytest.mark.parametrize("largest, start_budget", [
    (1, 500), (454, 500), (455, 501), (475, 522), (500, 550), (501, 551), (3000, 3300)])
def test_start_budget_is_the_rounded_product(largest, start_budget, weights):
    sets, stats = CS.assemble_chunk_sets_with_stats([chunk(0, 0, f"t{largest}")], MODEL)
    assert stats["start_budget"] == start_budget
    assert (stats["passes"], stats["budget"]) == (1, start_budget)


@pytest.mark.parametrize("largest, special_debug, notice", [
    (501, True, True), (500, True, False), (501, 1, False), (501, False, False),
    (501, "yes", False)])
def test_largest_chunk_notice_only_for_true_itself(largest, special_debug, notice, weights,
                                                   capsys):
    CS.assemble_chunk_sets([chunk(0, 0, f"t{largest}")], MODEL, special_debug)
    lines = ["Assembling chunk sets"]
    if notice:
        lines.append("The largest chunk is estimated at 501 tokens, above the smallest run "
                     "budget of 500 tokens")
    lines.append("Chunk sets built: 1")
    assert capsys.readouterr().out.splitlines() == lines


def test_single_short_chunk(weights):
    assert CS.assemble_chunk_sets([chunk(4, 0, "only t3")], MODEL) == [
        {"set_index": 0, "chunk_indices": [4], "content": "only t3"}]


@pytest.mark.parametrize("tokens, ok", [(7000, True), (7001, False)])
def test_a_single_chunk_at_and_above_the_limit(tokens, ok, weights, capsys):
    chunks = [chunk(0, 0, f"t{tokens}")]
    if ok:
        sets, stats = CS.assemble_chunk_sets_with_stats(chunks, MODEL)
        assert [s["content"] for s in sets] == ["t7000"]
        assert stats["passes"] == 1
        return
    stats = {}
    with pytest.raises(Exception) as e:
        CS.assemble_chunk_sets_with_stats(chunks, MODEL, stats=stats)
    assert stats == {"passes": 1, "budget": 1, "start_budget": 7701}
    assert type(e.value) is Exception
    assert str(e.value) == ("Chunk set assembly failed: Chunk set 0 (chunks 0 to 0) is "
                            "estimated at 7001 tokens, above the limit of 7000 tokens")
    inner = e.value.__context__
    assert type(inner) is Exception and str(inner) == (
        "Chunk set 0 (chunks 0 to 0) is estimated at 7001 tokens, above the limit of 7000 "
        "tokens")
    assert capsys.readouterr().out == "Assembling chunk sets\n"
    # one chunk text and one set text: no estimate per pass
    assert weights == ["t7001", "t7001"]


def test_an_oversize_chunk_goes_straight_to_the_last_budget(weights):
    chunks = [chunk(i, 1 if i else 0, f"c{i} t{300 if i != 7 else 8000}") for i in range(40)]
    with pytest.raises(Exception) as e:
        CS.assemble_chunk_sets(chunks, MODEL)
    assert str(e.value) == ("Chunk set assembly failed: Chunk set 32 (chunks 0 to 7) is "
                            "estimated at 8300 tokens, above the limit of 7000 tokens")
    printed = []
    with pytest.raises(Exception) as slow:
        model.assemble(chunks, lambda t, m: sum(map(int, WEIGHT.findall(t))), MODEL, False,
                       printed)
    assert str(slow.value) == str(e.value)


@pytest.mark.parametrize("last, total_fits", [(500, True), (501, False)])
def test_stop_test_at_7000_and_7001(last, total_fits, weights):
    """A title (2500), a section (2000) and five paragraphs: 2500 + 2000 + 2500 fits."""
    texts = ["title t2500", "section t2000"] + ["p t500"] * 4 + [f"p t{last}"]
    chunks = [chunk(i, min(i, 2), t) for i, t in enumerate(texts)]
    sets, stats = CS.assemble_chunk_sets_with_stats(chunks, MODEL)
    assert stats["start_budget"] == 2750
    if total_fits:
        assert stats["budget"] == 2750 and stats["passes"] == 1
        assert [s["chunk_indices"] for s in sets] == [[0, 1, 2, 3, 4, 5, 6]]
        return
    # 7001 goes on; the runs change first at 2500, where the paragraphs split
    assert stats["budget"] == 2500 and stats["passes"] == 2
    assert [s["chunk_indices"] for s in sets] == [[0, 1, 3, 4, 5, 6], [0, 1, 2]]


@pytest.mark.parametrize("texts, content, notices", [
    (["a", "b", "c"], "a\nb\n[…]\nc", []),
    (["a", "b", ""], "a\nb\n[…]", ["Chunk 7 has no text; chunk set 0 is built without it"]),
    (["", "b", "c"], "b\n[…]\nc", ["Chunk 3 has no text; chunk set 0 is built without it"]),
])
def test_gap_markers_and_empty_texts(texts, content, notices, capsys):
    chunks = [chunk(3, 0, texts[0]), chunk(4, 0, texts[1]), chunk(7, 1, texts[2])]
    sets = CS.assemble_chunk_sets(chunks, MODEL)
    assert sets == [{"set_index": 0, "chunk_indices": [3, 4, 7], "content": content}]
    assert capsys.readouterr().out.splitlines() == (
        ["Assembling chunk sets"] + notices + ["Chunk sets built: 1"])


def test_gap_marker_can_stand_first():
    chunks = [chunk(2, 0, ""), chunk(5, 1, "five")]
    assert [s["content"] for s in CS.assemble_chunk_sets(chunks, MODEL)] == ["[…]\nfive"]


def test_a_depth_jump_of_two_takes_the_nearest_section(weights):
    """The note under section B is shown under B, not under A's subsection."""
    chunks = [chunk(0, 0, "Title t10"), chunk(1, 1, "Section A t10"),
              chunk(2, 2, "Sub A.1 t1000"), chunk(3, 1, "Section B t200"),
              chunk(4, 3, "Note t10")]
    assert CS.assemble_chunk_sets(chunks, MODEL) == [
        {"set_index": 0, "chunk_indices": [0, 3, 4],
         "content": "Title t10\n[…]\nSection B t200\nNote t10"},
        {"set_index": 1, "chunk_indices": [0, 1, 2],
         "content": "Title t10\nSection A t10\nSub A.1 t1000"}]


def test_a_deep_outline_needs_no_deep_stack(weights):
    chunks = [chunk(i, i, "x") for i in range(20000)]
    sets = CS.assemble_chunk_sets(chunks, MODEL)
    assert len(sets) == 1 and sets[0]["chunk_indices"] == list(range(20000))


def test_repeated_index_is_refused_before_estimating(weights, capsys):
    chunks = [chunk(0, 0, "a"), chunk(3, 1, "b"), chunk(3, 2, "c")]
    with pytest.raises(Exception) as e:
        CS.assemble_chunk_sets(chunks, MODEL)
    assert type(e.value) is Exception
    assert str(e.value) == "Chunk index 3 appears more than once in the chunk list"
    assert weights == []
    assert capsys.readouterr().out == "Assembling chunk sets\n"


@pytest.mark.parametrize("chunks", [None, [], (), ""])
def test_no_chunks(chunks, capsys):
    with pytest.raises(Exception) as e:
        CS.assemble_chunk_sets(chunks, MODEL)
    assert type(e.value) is Exception
    assert str(e.value) == "There are no chunks to assemble into chunk sets"
    assert capsys.readouterr().out == "Assembling chunk sets\n"


@pytest.mark.parametrize("bad, error, message", [
    ({"chunk_index": 0, "depth": 0}, KeyError, "'text'"),
    ({"chunk_index": 0, "text": "a"}, KeyError, "'depth'"),
    ({"chunk_index": "one", "depth": 0, "text": "a"}, ValueError,
     "invalid literal for int() with base 10: 'one'"),
])
def test_unreadable_chunks_fail_without_the_prefix(bad, error, message):
    with pytest.raises(error) as e:
        CS.assemble_chunk_sets([chunk(1, 0, "b"), bad], MODEL)
    assert str(e.value) == message


def test_stored_forms_convert_as_int_does(weights):
    chunks = [chunk("0", 0.0, "t5"), chunk(1.9, "1", 42)]
    assert CS.assemble_chunk_sets(chunks, MODEL) == [
        {"set_index": 0, "chunk_indices": [0, 1], "content": "t5\n42"}]


@pytest.mark.parametrize("value", [2.5, "12", None])
def test_an_estimate_that_is_no_whole_number_is_refused(value, monkeypatch):
    monkeypatch.setattr(q, "estimate_tokens", lambda text, model_name: value)
    with pytest.raises(Exception) as e:
        CS.assemble_chunk_sets([chunk(6, 0, "a")], MODEL)
    assert type(e.value) is Exception
    assert str(e.value) == f"The token estimate of chunk 6 is not a usable whole number: {value}"


def test_estimate_is_looked_up_at_each_call(monkeypatch):
    seen = []
    monkeypatch.setattr(q, "estimate_tokens", lambda t, m: seen.append((t, m)) or 1)
    assert CS.assemble_chunk_sets([chunk(0, 0, "a"), chunk(1, 1, "b")], "some-model")
    assert seen == [("b", "some-model"), ("a", "some-model"), ("a\nb", "some-model")]


def test_an_error_of_the_set_estimate_carries_the_prefix(monkeypatch):
    def estimate(text, model_name):
        if "\n" in text:
            raise RuntimeError("tokenizer broke")
        return 1
    monkeypatch.setattr(q, "estimate_tokens", estimate)
    with pytest.raises(Exception) as e:
        CS.assemble_chunk_sets([chunk(0, 0, "a"), chunk(1, 1, "b")], MODEL)
    assert type(e.value) is Exception
    assert str(e.value) == "Chunk set assembly failed: tokenizer broke"
    assert type(e.value.__context__) is RuntimeError


@pytest.mark.parametrize("tokens", [10, 7001])
def test_no_reference_is_kept(tokens, weights):
    first, second = chunk(0, 0, f"a t{tokens}"), chunk(1, 1, "b t1")
    chunks = [first, second]
    before = [sys.getrefcount(x) for x in (chunks, first, second, first["text"])]
    for _ in range(3):
        try:
            CS.assemble_chunk_sets(chunks, MODEL)
        except Exception:
            pass
    weights.clear()
    assert [sys.getrefcount(x) for x in (chunks, first, second, first["text"])] == before
