"""The coverage test and the descendant and ancestor walks of one selection call."""
import pytest

import vusk_chunker._lindrow_stages as stages


class Reads(dict):
    """A chunk that records which of its entries were read."""

    def __init__(self, log, **entries):
        super().__init__(entries)
        self.log = log

    def __getitem__(self, key):
        self.log.append((dict.get(self, "chunk_index"), key))
        return dict.__getitem__(self, key)


def state(depths, log=None):
    log = [] if log is None else log
    ordered = [Reads(log, chunk_index=i, depth=d) for i, d in enumerate(depths)]
    return ordered, {i: d for i, d in enumerate(depths)}, log


@pytest.mark.parametrize("depths,idx1,idx2,expected", [
    ([0, 1], 0, 1, True),
    ([0, 1, 2, 3], 0, 3, True),
    ([0, 1, 2, 1], 1, 2, True),
    ([0, 1, 1], 1, 2, False),        # a later sibling
    ([0, 2, 1], 1, 2, False),        # shallower
    ([1, 1, 2], 0, 2, False),        # the chunk in between ends the subtree
    ([0, 3, 1, 2], 0, 3, True),
    ([0, 1, 0, 1], 0, 3, False),
    ([0, 1], 1, 0, False),
])
def test_coverage(depths, idx1, idx2, expected):
    ordered, depth_by_id, _ = state(depths)
    assert stages.is_covered_by(ordered, depth_by_id, idx1, idx2) is expected


def test_coverage_reads_nothing_when_the_first_is_not_before_the_second():
    ordered, depth_by_id, log = state([0, 1])
    assert stages.is_covered_by(ordered, depth_by_id, 7, 7) is False
    assert stages.is_covered_by(ordered, depth_by_id, 9, 1) is False
    assert stages.is_covered_by([], {}, "k", "k") is False
    assert log == []


def test_coverage_scan_reads_positions_up_to_the_second_only():
    ordered, depth_by_id, log = state([0, 1, 2, 0, 1])
    assert stages.is_covered_by(ordered, depth_by_id, 0, 2) is True
    assert log == [(1, "chunk_index"), (2, "chunk_index")]
    log.clear()
    assert stages.is_covered_by(ordered, depth_by_id, 0, 4) is False
    assert log == [(1, "chunk_index"), (2, "chunk_index"), (3, "chunk_index")]


def test_coverage_takes_depths_from_the_map():
    ordered, _, _ = state([0, 0, 0])
    assert stages.is_covered_by(ordered, {0: 0, 1: 5, 2: 5}, 0, 2) is True


@pytest.mark.parametrize("depth_by_id,idx1,idx2,error,message", [
    ({1: 1}, 0, 1, KeyError, "0"),          # idx1 first
    ({0: 0}, 0, 1, KeyError, "1"),
    ({0: 0, 1: 1, 2: 2, 3: 3}, 0, 3, IndexError, "list index out of range"),
    ({0: 0, 1: "x"}, 0, 1, TypeError, "'>=' not supported between instances of 'int' and 'str'"),
])
def test_coverage_errors(depth_by_id, idx1, idx2, error, message):
    ordered, _, _ = state([0, 1, 2])
    with pytest.raises(error) as e:
        stages.is_covered_by(ordered, depth_by_id, idx1, idx2)
    assert str(e.value) == message


@pytest.mark.parametrize("depths,start,expected,read", [
    ([0, 1, 2, 1, 0, 1], 0, [1, 2, 3], [1, 2, 3, 4]),   # 4 ends the walk, 5 is not read
    ([0, 1, 2, 1, 0, 1], 1, [2], [2, 3]),
    ([0, 1, 2, 1, 0, 1], 5, [], []),
    ([0, 0], 0, [], [1]),
    ([0, 1.0, 1], 1, [], [2]),                          # 1 == 1.0 stops the walk
    ([0, 2, 1, 3, 0], 0, [1, 2, 3], [1, 2, 3, 4]),
])
def test_descendants(depths, start, expected, read):
    ordered, depth_by_id, log = state(depths)
    assert stages.collect_descendants(ordered, depth_by_id, start) == expected
    # Index entry, then depth entry, of every visited chunk.
    assert log == [(p, k) for p in read for k in ("chunk_index", "depth")]


@pytest.mark.parametrize("depths,start,expected", [
    ([0, 1, 2, 1, 3], 4, [0, 3]),
    ([0, 1, 2, 1, 0, 1], 2, [0, 1]),
    ([0, 1, 2, 1, 0, 1], 0, []),
    ([0, 1, 0], 2, []),
    ([0, 1.0, 1], 2, [0]),
    ([-2, 0, -1, 1], 3, [0, 2]),
])
def test_ancestors(depths, start, expected):
    ordered, depth_by_id, log = state(depths)
    assert stages.collect_ancestors(ordered, depth_by_id, start) == expected
    # No early end: every earlier chunk is read, nearest first.
    assert log == [(p, k) for p in range(start - 1, -1, -1) for k in ("chunk_index", "depth")]


def test_walks_start_from_the_depth_in_the_map():
    ordered, depth_by_id, _ = state([0, 1, 2, 3])
    assert stages.collect_descendants(ordered, depth_by_id, 1) == [2, 3]
    assert stages.collect_descendants(ordered, {1: 2}, 1) == []
    assert stages.collect_ancestors(ordered, depth_by_id, 2) == [0, 1]
    assert stages.collect_ancestors(ordered, {2: 1}, 2) == [0]


def test_walks_collect_index_entries_as_stored():
    ordered = [{"chunk_index": "a", "depth": 0}, {"chunk_index": "b", "depth": 1}]
    assert stages.collect_descendants(ordered, {0: 0}, 0) == ["b"]
    assert stages.collect_ancestors(ordered, {1: 1}, 1) == ["a"]


@pytest.mark.parametrize("walk,ordered,depth_by_id,start,error,message", [
    ("collect_descendants", [], {}, 0, KeyError, "0"),
    ("collect_ancestors", [], {}, 0, KeyError, "0"),
    ("collect_descendants", [{"chunk_index": 0, "depth": 0}], {1.0: 0}, 1.0, TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("collect_ancestors", [{"chunk_index": 0, "depth": 0}], {1.0: 0}, 1.0, TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("collect_descendants", [{"chunk_index": 0, "depth": 0}, {"depth": 1}], {0: 0}, 0,
     KeyError, "'chunk_index'"),
    ("collect_ancestors", [{"chunk_index": 0}, {"chunk_index": 1, "depth": 1}], {1: 1}, 1,
     KeyError, "'depth'"),
    ("collect_descendants", [{"chunk_index": 0, "depth": 0}, {"chunk_index": 1, "depth": None}],
     {0: 0}, 0, TypeError, "'<=' not supported between instances of 'NoneType' and 'int'"),
    ("collect_ancestors", [{"chunk_index": 0, "depth": 0}], {5: 0}, 5, IndexError,
     "list index out of range"),
])
def test_walk_errors(walk, ordered, depth_by_id, start, error, message):
    with pytest.raises(error) as e:
        getattr(stages, walk)(ordered, depth_by_id, start)
    assert type(e.value) is error and str(e.value) == message
