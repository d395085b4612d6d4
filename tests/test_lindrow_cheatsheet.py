"""generate_cheatsheet: the chunks' texts as one compact text."""
import itertools

import pytest

import vusk_chunker._lindrow_stages as stages
import vusk_chunker.lindrow as lindrow
from vusk_chunker.lindrow import generate_cheatsheet, get_relevant_chunks

GAP = "\n[…]\n"
EMPTY_INPUT_NOTICE = "No relevant chunks: the cheat sheet is empty."


def chunk(index, text=None, depth=0, **extra):
    return {"chunk_index": index, "depth": depth, "text": f"t{index}" if text is None else text,
            **extra}


@pytest.mark.parametrize("given", [None, [], (), {}, ""])
def test_absent_or_empty_input_prints_the_notice(given, capsys):
    assert generate_cheatsheet(given) == ""
    assert capsys.readouterr().out == EMPTY_INPUT_NOTICE + "\n"


def test_notice_goes_through_print_at_the_time_of_use(monkeypatch):
    seen = []
    monkeypatch.setattr(lindrow, "print", lambda *a: seen.append(a), raising=False)
    assert generate_cheatsheet([]) == ""
    assert seen == [(EMPTY_INPUT_NOTICE,)]


@pytest.mark.parametrize("chunks,expected", [
    ([chunk(3, "only\ntext")], "only\ntext"),
    ([chunk(4), chunk(5)], "t4\nt5"),
    ([chunk(4), chunk(7)], "t4" + GAP + "t7"),
    ([chunk(9), chunk(2), chunk(5)], "t2" + GAP + "t5" + GAP + "t9"),
    ([chunk(0), chunk(1), chunk(2), chunk(4), chunk(5)], "t0\nt1\nt2" + GAP + "t4\nt5"),
    ([chunk(" 2", "b"), chunk(1.9, "a")], "a\nb"),          # indices after conversion
    ([chunk(1, 12), chunk(2, None, 1)], "12\nt2"),
    ([chunk(-1), chunk(0)], "t-1\nt0"),
    ([chunk(10 ** 20), chunk(10 ** 20 + 1)], f"t{10 ** 20}\nt{10 ** 20 + 1}"),
])
def test_texts_in_index_order(chunks, expected, capsys):
    assert generate_cheatsheet(chunks) == expected
    assert capsys.readouterr().out == ""


def test_every_order_gives_the_same_text():
    chunks = [chunk(9), chunk(2), chunk(5), chunk(3)]
    results = {generate_cheatsheet(list(p)) for p in itertools.permutations(chunks)}
    assert results == {"t2\nt3" + GAP + "t5" + GAP + "t9"}


def test_neither_tag_nor_notice_appears_in_the_text():
    text = generate_cheatsheet([chunk(1), chunk(3)])
    assert "cheatsheet" not in text and EMPTY_INPUT_NOTICE not in text


def test_a_selection_renders_as_a_chunk_set_would():
    depths = [0, 1, 2, 1, 0, 1]
    chunks = [chunk(i, depth=d) for i, d in enumerate(depths)]
    assert generate_cheatsheet(get_relevant_chunks([2, 5], chunks)) == "t0\nt1\nt2" + GAP + "t4\nt5"


def test_input_is_left_unchanged():
    chunks = [chunk(2), chunk(1, extra=[1])]
    before = [dict(c) for c in chunks]
    generate_cheatsheet(chunks)
    assert chunks == before


@pytest.mark.parametrize("chunks", [
    [chunk(1), chunk(2), chunk(1)],
    [chunk(3), chunk("3")],
    [chunk(3.5), chunk(3)],
])
def test_repeated_index_is_a_generic_error(chunks, capsys):
    with pytest.raises(Exception) as e:
        generate_cheatsheet(chunks)
    assert type(e.value) is Exception and str(e.value) == "The cheat sheet input holds the same chunk index twice."
    assert e.value.__context__ is None and e.value.__cause__ is None
    assert capsys.readouterr().out == ""


def test_same_mapping_twice_is_a_repeated_index():
    c = chunk(1)
    with pytest.raises(Exception) as e:
        generate_cheatsheet([c, c])
    assert type(e.value) is Exception and str(e.value) == "The cheat sheet input holds the same chunk index twice."


def test_a_bad_chunk_is_reported_before_a_repeated_index():
    with pytest.raises(KeyError) as e:
        generate_cheatsheet([chunk(1), chunk(1), {"chunk_index": 2, "depth": 0}])
    assert str(e.value) == "'text'"


@pytest.mark.parametrize("chunks,error,message", [
    ([chunk("x")], ValueError, "invalid literal for int() with base 10: 'x'"),
    ([chunk(0, depth=None)], TypeError,
     "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'"),
    ([["not", "a", "mapping"]], TypeError, "list indices must be integers or slices, not str"),
    (5, TypeError, "'int' object is not iterable"),
])
def test_errors_of_node_building_pass_unchanged(chunks, error, message):
    with pytest.raises(error) as e:
        generate_cheatsheet(chunks)
    assert type(e.value) is error and str(e.value) == message


def test_a_one_pass_source_counts_as_present():
    assert generate_cheatsheet(chunk(i) for i in (2, 1)) == "t1\nt2"
    with pytest.raises(Exception) as e:
        generate_cheatsheet(iter([]))
    assert type(e.value) is Exception and str(e.value) == "The cheat sheet input yielded no chunk."


BIG = 10 ** 6  # unshared int objects, whose counts only this call moves


@pytest.mark.parametrize("chunks", [
    [chunk(BIG + 1), chunk(BIG + 2, "x\ny"), chunk(BIG + 5)],
    [chunk(BIG + 1), chunk(BIG + 1)],
    [chunk(BIG + 1), {"chunk_index": BIG + 2, "depth": 0}],
])
def test_no_reference_is_left_behind(chunks):
    import sys
    before = [sys.getrefcount(c) for c in chunks] + [sys.getrefcount(c["chunk_index"]) for c in chunks]
    for _ in range(3):
        try:
            generate_cheatsheet(chunks)
        except (Exception, KeyError):
            pass
    after = [sys.getrefcount(c) for c in chunks] + [sys.getrefcount(c["chunk_index"]) for c in chunks]
    assert after == before
