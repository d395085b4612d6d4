"""expand_chunk_ranges and drop_subset_lists."""
import pytest

from vusk_chunker import _quarvel_stages

CS = _quarvel_stages.chunk_sets


def runs(*pairs):
    return [{"start_index": s, "end_index": e, "depth": 0, "token_count": 0} for s, e in pairs]


@pytest.mark.parametrize("given, expected", [
    ([], []),
    (runs((7, 7)), [7]),
    (runs((3, 5), (4, 8)), [3, 4, 5, 6, 7, 8]),
    (runs((10, 11), (2, 3)), [2, 3, 10, 11]),
    (runs((5, 3)), []),
    (runs((4.0, 5)), [4, 5]),
    (runs(("2", "3")), [2, 3]),
])
def test_expand(given, expected, capsys):
    assert CS.expand_chunk_ranges(given) == expected
    assert capsys.readouterr().out == ""


def test_expand_failure_drops_everything(capsys):
    given = runs((1, 2)) + [{"start_index": 4}]
    assert CS.expand_chunk_ranges(given) == []
    assert capsys.readouterr().out == "Expanding chunk ranges failed: 'end_index'\n"


@pytest.mark.parametrize("given, expected", [
    ([], []),
    ([[3, 1, 2]], [[1, 2, 3]]),
    ([[2, 2, 1]], [[1, 2, 2]]),
    ([[1, 2, 3], [2, 3]], [[1, 2, 3]]),
    ([[2, 3], [1, 2, 3]], [[2, 3], [1, 2, 3]]),
    ([[1, 2], [2, 1]], [[1, 2]]),
    ([[1, 2], [3, 4], [2, 3]], [[1, 2], [3, 4], [2, 3]]),
    ([[5], []], [[5]]),
    ([[], [5]], [[], [5]]),
])
def test_drop(given, expected, capsys):
    snapshot = [list(x) for x in given]
    assert CS.drop_subset_lists(given) == expected
    assert given == snapshot
    assert capsys.readouterr().out == ""


def test_drop_failure_drops_everything(capsys):
    assert CS.drop_subset_lists([[1, 2], [1, "a"]]) == []
    assert capsys.readouterr().out == (
        "Dropping index lists held by others failed: '<' not supported between instances of "
        "'str' and 'int'\n")
