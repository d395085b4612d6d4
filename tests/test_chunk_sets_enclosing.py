"""collect_enclosing_runs and get_chunk_text_by_index."""
import pytest

from vusk_chunker import _quarvel_stages

CS = _quarvel_stages.chunk_sets
collect = CS.collect_enclosing_runs
text_of = CS.get_chunk_text_by_index


def run(s, e, d, t):
    return {"start_index": s, "end_index": e, "depth": d, "token_count": t}


R1, R2, R3, R4 = run(6, 8, 2, 300), run(9, 9, 1, 100), run(3, 5, 1, 200), run(0, 2, 0, 150)
R5 = {"end_index": 0, "depth": 0, "token_count": 1}  # no start_index


@pytest.mark.parametrize("start, runs, expected", [
    (R1, [R1, R2, R3, R4], [R3, R4]),
    (R2, [R1, R2, R3, R4], [R4]),
    (R4, [R1, R2, R3, R4], []),
    (R1, [], []),
    (run(6, 8, "2", 0), [R1, R2, R3, R4], [R3, R4]),
    (run(6, 8, 2.0, 0), [R1, R2, R3, R4], [R3, R4]),
])
def test_chain(start, runs, expected, capsys):
    result = collect(start, runs)
    assert result == expected
    assert all(any(r is given for given in runs) for r in result)
    assert capsys.readouterr().out == ""


def test_nearest_shallower_run_at_each_level():
    """After a jump of two levels the run right above is the nearest, not the deepest."""
    title, section_a, sub_a, section_b, note = (run(0, 0, 0, 1), run(1, 1, 1, 1),
                                                run(2, 2, 2, 1), run(3, 3, 1, 1),
                                                run(4, 4, 3, 1))
    assert collect(note, [note, sub_a, section_b, section_a, title]) == [section_b, title]


def test_a_long_chain_is_walked_without_recursion():
    runs = [run(i, i, i, 1) for i in range(1500)]
    assert collect(runs[-1], runs) == runs[-2::-1]


# Each level's scan reads every shallower run that begins earlier, so a broken one
# fails the first scan wherever it stands.
@pytest.mark.parametrize("runs, expected", [([R5, R1, R3], []), ([R1, R3, R5], [])])
def test_failure_is_printed_and_gives_no_chain(runs, expected, capsys):
    assert collect(R1, runs) == expected
    assert capsys.readouterr().out == "Collecting the enclosing runs failed: 'start_index'\n"


RECORDS = [{"chunk_index": 0, "content": "zero"}, {"chunk_index": 1, "content": "one"},
           {"chunk_index": 2, "content": "two"}]


@pytest.mark.parametrize("records, index, expected", [
    (RECORDS, 1, "one"),
    (RECORDS, 5, ""),
    ([{"chunk_index": "1", "content": "text one"}], 1, "text one"),
    ([{"chunk_index": 1, "content": "first"}, {"chunk_index": 1, "content": "second"}], 1,
     "first"),
    ([{"chunk_index": 1, "content": 42}], 1, "42"),
    ([{"chunk_index": 1, "content": "hit"}, {"content": "never read"}], 1, "hit"),
    ([], 0, ""),
])
def test_text_by_index(records, index, expected):
    assert text_of(index, records) == expected


def test_text_lookup_has_no_guard():
    with pytest.raises(KeyError):
        text_of(1, [{"content": "no index"}, {"chunk_index": 1, "content": "x"}])
