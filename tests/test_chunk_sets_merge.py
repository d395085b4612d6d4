"""merge_collapsed_chunks: a deeper run joined with the shallower run right after it."""
import pytest

from vusk_chunker import _quarvel_stages

merge = _quarvel_stages.chunk_sets.merge_collapsed_chunks


def runs(*rows):
    return [{"start_index": s, "end_index": e, "depth": d, "token_count": t}
            for s, e, d, t in rows]


@pytest.mark.parametrize("rows, limit, expected", [
    ([], 500, []),
    ([(2, 2, 2, 100), (3, 3, 1, 150), (1, 1, 1, 80), (0, 0, 0, 50)], 500,
     [(2, 3, 1, 250), (1, 1, 1, 80), (0, 0, 0, 50)]),
    ([(4, 6, 2, 300), (7, 9, 1, 200)], 500, [(4, 9, 1, 500)]),
    ([(4, 6, 2, 300), (7, 9, 1, 200)], 499, [(4, 6, 2, 300), (7, 9, 1, 200)]),
    ([(4, 6, 1, 100), (7, 9, 1, 100)], 500, [(4, 6, 1, 100), (7, 9, 1, 100)]),
    ([(4, 6, 1, 100), (7, 9, 2, 100)], 500, [(4, 6, 1, 100), (7, 9, 2, 100)]),
    ([(4, 6, 2, 100), (8, 9, 1, 100)], 500, [(4, 6, 2, 100), (8, 9, 1, 100)]),
    ([(4, 6, 2, 100), (6, 9, 1, 100)], 500, [(4, 6, 2, 100), (6, 9, 1, 100)]),
    ([(4, 6, 2, 600), (7, 9, 1, 0)], 500, [(4, 6, 2, 600), (7, 9, 1, 0)]),
    ([(1, 1, 3, 10), (2, 2, 2, 10), (3, 3, 1, 10)], 10**6, [(1, 2, 2, 20), (3, 3, 1, 10)]),
    ([(5, 5, 2, 10), (1, 1, 1, 10), (2, 2, 0, 10)], 10**6, [(5, 5, 2, 10), (1, 2, 0, 20)]),
    ([(2, 2, "2", 10), (3, 3, 1, 10)], 100, [(2, 3, 1, 20)]),
])
def test_merges(rows, limit, expected, capsys):
    assert merge(runs(*rows), limit) == runs(*expected)
    assert capsys.readouterr().out == ""


def test_unmerged_records_are_passed_on_themselves():
    given = runs((4, 6, 1, 100), (7, 9, 1, 100))
    result = merge(given, 500)
    assert result[0] is given[0] and result[1] is given[1] and result is not given
    lone = [{}]  # the only record: none of its fields is read
    assert merge(lone, 500)[0] is lone[0]


def test_failure_is_printed_and_gives_no_runs(capsys):
    given = runs((4, 6, 2, 100)) + [{"start_index": 7, "end_index": 9, "token_count": 1}]
    assert merge(given, 500) == []
    assert capsys.readouterr().out == "Merging neighbouring runs failed: 'depth'\n"
