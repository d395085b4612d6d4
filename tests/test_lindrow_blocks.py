"""render_cheatsheet_blocks: runs of one tag joined into blocks."""
import pytest

import vusk_chunker._lindrow_stages as stages
from vusk_chunker.lindrow import ChunkNode

GAP = "\n[…]\n"
KEY = "text"


def nodes(*specs):
    """(tag, index, content[, depth]) tuples to nodes."""
    return [ChunkNode(chunk_index=s[1], tag=s[0], depth=s[3] if len(s) > 3 else 0, content=s[2])
            for s in specs]


def test_gap_separator_reads_like_a_chunk_set_gap():
    assert GAP == "\n[\u2026]\n"


@pytest.mark.parametrize("specs,expected", [
    ([], []),
    ([("A", 3, "x\ny")], [("A", "x\ny")]),
    ([("A", 4, "a"), ("A", 5, "b")], [("A", "a\nb")]),
    ([("A", 4, "a"), ("A", 7, "b")], [("A", "a" + GAP + "b")]),
    ([("A", 5, "a"), ("A", 5, "b")], [("A", "a" + GAP + "b")]),
    ([("A", 7, "a"), ("A", 4, "b")], [("A", "a" + GAP + "b")]),
    ([("A", 3, "a"), ("A", 4, "b"), ("A", 6, "c"), ("A", 7, "d")],
     [("A", "a\nb" + GAP + "c\nd")]),
    ([("A", 1, "a"), ("A", 2, ""), ("A", 3, "c")], [("A", "a\n\nc")]),
    ([("A", 1, "a\n"), ("A", 2, "\nb")], [("A", "a\n\n\nb")]),
    ([("A", 1, "a", 0), ("A", 2, "b", 5), ("A", 3, "c", -1)], [("A", "a\nb\nc")]),
    ([("A", 1, "a"), ("A", 2, "b"), ("B", 3, "c")], [("A", "a\nb"), ("B", "c")]),
    ([("A", 1, "a"), ("B", 2, "b"), ("A", 3, "c")], [("A", "a"), ("B", "b"), ("A", "c")]),
    ([("A", 1, "a"), ("B", 2, "b"), ("B", 9, "c")], [("A", "a"), ("B", "b" + GAP + "c")]),
])
def test_blocks(specs, expected):
    blocks = stages.render_cheatsheet_blocks(nodes(*specs))
    assert [list(b.items()) for b in blocks] == [[("tag", t), (KEY, text)] for t, text in expected]


def test_any_iterable_of_node_like_objects():
    class Node:
        def __init__(self, tag, chunk_index, content):
            self.tag, self.chunk_index, self.content = tag, chunk_index, content
    gen = (Node("A", i, str(i)) for i in (1, 2, 4))
    assert stages.render_cheatsheet_blocks(gen) == [{"tag": "A", KEY: "1\n2" + GAP + "4"}]


def test_nodes_are_left_unchanged():
    ns = nodes(("A", 1, "a"), ("A", 2, "b"))
    before = [dict(vars(n)) for n in ns]
    stages.render_cheatsheet_blocks(ns)
    assert [vars(n) for n in ns] == before


@pytest.mark.parametrize("missing", ["tag", "chunk_index", "content"])
def test_a_node_without_an_attribute(missing):
    ns = nodes(("A", 1, "a"), ("A", 2, "b"))
    delattr(ns[1], missing)
    with pytest.raises(AttributeError) as e:
        stages.render_cheatsheet_blocks(ns)
    assert str(e.value) == f"'ChunkNode' object has no attribute '{missing}'"


def test_an_argument_that_cannot_be_iterated():
    with pytest.raises(TypeError) as e:
        stages.render_cheatsheet_blocks(None)
    assert str(e.value) == "'NoneType' object is not iterable"
