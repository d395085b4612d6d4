"""collapse_chunks_under_limit: consecutive chunks of one depth, under a token limit."""
import pytest

from vusk_chunker import _quarvel_stages

collapse = _quarvel_stages.chunk_sets.collapse_chunks_under_limit


def records(*rows):
    return [{"chunk_index": i, "depth": d, "token_count": t} for i, d, t in rows]


def runs(*rows):
    return [{"start_index": s, "end_index": e, "depth": d, "token_count": t}
            for s, e, d, t in rows]


@pytest.mark.parametrize("rows, limit, expected", [
    ([], 100, []),
    ([(0, 0, 50)], 100, [(0, 0, 0, 50)]),
    ([(0, 0, 500)], 100, [(0, 0, 0, 500)]),
    ([(7, 2, 100), (6, 2, 100), (5, 2, 100), (3, 2, 100), (2, 1, 100), (1, 1, 100),
      (0, 0, 100)], 250,
     [(6, 7, 2, 200), (5, 5, 2, 100), (3, 3, 2, 100), (1, 2, 1, 200), (0, 0, 0, 100)]),
    ([(3, 1, 100), (2, 1, 150), (1, 1, 1)], 250, [(2, 3, 1, 250), (1, 1, 1, 1)]),
    ([(5, 1, 50), (4, 1, 400), (3, 1, 50), (2, 1, 50)], 300,
     [(5, 5, 1, 50), (4, 4, 1, 400), (2, 3, 1, 100)]),
    ([(9, 2, 10), (8, 1, 10), (7, 2, 10)], 1000,
     [(9, 9, 2, 10), (8, 8, 1, 10), (7, 7, 2, 10)]),
    ([(9, 1, 10), (7, 1, 10), (6, 1, 10)], 1000, [(9, 9, 1, 10), (6, 7, 1, 20)]),
    ([(1, 1, 10), (2, 1, 10), (3, 1, 10)], 1000,
     [(1, 1, 1, 10), (2, 2, 1, 10), (3, 3, 1, 10)]),
    ([(3, 1, 0), (2, 1, 0), (1, 1, 5)], 0, [(2, 3, 1, 0), (1, 1, 1, 5)]),
    ([(3, "1", 10), (2, 1, 10)], 100, [(2, 3, "1", 20)]),
    ([(3, 1.0, 10), (2, 1, 10)], 100, [(2, 3, 1.0, 20)]),
])
def test_runs(rows, limit, expected, capsys):
    assert collapse(records(*rows), limit) == runs(*expected)
    assert capsys.readouterr().out == ""


def test_result_shares_nothing_with_the_input():
    given = records((1, 0, 5), (0, 0, 5))
    result = collapse(given, 100)
    assert given == records((1, 0, 5), (0, 0, 5))
    assert list(result[0]) == ["start_index", "end_index", "depth", "token_count"]


class DepthOutOfMemory:
    def __int__(self):
        raise MemoryError()


@pytest.mark.parametrize("chunks, limit, error", [
    ([{"chunk_index": 3, "depth": 1, "token_count": 10}, {"chunk_index": 2, "depth": 1}],
     100, "'token_count'"),
    ([{"chunk_index": 3, "depth": "deep", "token_count": 10}], 100,
     "invalid literal for int() with base 10: 'deep'"),
    (5, 100, "object of type 'int' has no len()"),
    ([{"chunk_index": 1, "depth": 0, "token_count": 1}, {"chunk_index": 0, "depth": 0,
                                                       "token_count": 1}], "x",
     "'>' not supported between instances of 'int' and 'str'"),
    # an error without a message is named by its class
    ([{"chunk_index": 3, "depth": DepthOutOfMemory(), "token_count": 10}], 100, "MemoryError"),
])
def test_failure_is_printed_and_gives_no_runs(chunks, limit, error, capsys):
    assert collapse(chunks, limit) == []
    assert capsys.readouterr().out == "Collapsing chunks into runs failed: " + error + "\n"
