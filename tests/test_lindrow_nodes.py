"""build_chunk_nodes: one ChunkNode per chunk mapping, with the entries converted."""
import math

import pytest

import vusk_chunker._lindrow_stages as stages
from vusk_chunker.lindrow import ChunkNode


def chunk(index=0, depth=0, text="t", **extra):
    return {"chunk_index": index, "depth": depth, "text": text, **extra}


def build(chunks, tag="tag"):
    return stages.build_chunk_nodes(chunks, tag=tag)


def test_one_node_per_chunk_in_input_order():
    nodes = build([chunk(9, text="c"), chunk(4, 1, "a"), chunk(5, 2, "b")], tag="T")
    assert all(type(n) is ChunkNode for n in nodes)
    assert [vars(n) for n in nodes] == [
        {"chunk_index": 9, "tag": "T", "depth": 0, "content": "c"},
        {"chunk_index": 4, "tag": "T", "depth": 1, "content": "a"},
        {"chunk_index": 5, "tag": "T", "depth": 2, "content": "b"},
    ]


def test_same_mapping_twice_gives_two_nodes():
    c = chunk(3)
    a, b = build([c, c])
    assert a is not b and vars(a) == vars(b)


def test_extra_entries_reach_no_node_and_the_mapping_is_unchanged():
    c = chunk(1, extra="x", table_label="t")
    before = dict(c)
    (node,) = build([c])
    assert list(vars(node)) == ["chunk_index", "tag", "depth", "content"]
    assert c == before


@pytest.mark.parametrize("value,expected", [
    (7, 7), ("7", 7), (" 7\n", 7), ("-1_000", -1000), ("+3", 3), (True, 1), (False, 0),
    (2.9, 2), (-1.5, -1), (10 ** 30, 10 ** 30),
])
def test_integer_conversion(value, expected):
    (node,) = build([chunk(index=value, depth=value)])
    assert type(node.chunk_index) is int and node.chunk_index == expected
    assert type(node.depth) is int and node.depth == expected


@pytest.mark.parametrize("value,error,message", [
    ("7.0", ValueError, "invalid literal for int() with base 10: '7.0'"),
    ("1__0", ValueError, "invalid literal for int() with base 10: '1__0'"),
    (math.inf, OverflowError, "cannot convert float infinity to integer"),
    (math.nan, ValueError, "cannot convert float NaN to integer"),
    (None, TypeError, "int() argument must be a string, a bytes-like object or a real number, "
                      "not 'NoneType'"),
    ([1], TypeError, "int() argument must be a string, a bytes-like object or a real number, "
                     "not 'list'"),
])
@pytest.mark.parametrize("key", ["chunk_index", "depth"])
def test_integer_conversion_errors(key, value, error, message):
    with pytest.raises(error) as e:
        build([chunk(**{("index" if key == "chunk_index" else key): value})])
    assert type(e.value) is error and str(e.value) == message


@pytest.mark.parametrize("value,expected", [
    ("line\nbreaks\n", "line\nbreaks\n"), (12, "12"), (-4, "-4"), (None, "None"), (1.5, "1.5"),
])
def test_text_conversion(value, expected):
    (node,) = build([chunk(text=value)])
    assert node.content == expected and type(node.content) is str


@pytest.mark.parametrize("bad,error,message", [
    ({"depth": 0, "text": "t"}, KeyError, "'chunk_index'"),
    ({"chunk_index": 0, "text": "t"}, KeyError, "'depth'"),
    ({"chunk_index": 0, "depth": 0}, KeyError, "'text'"),
    # The first bad entry in the order index, depth, text is reported.
    ({"chunk_index": "x", "depth": "y"}, ValueError, "invalid literal for int() with base 10: 'x'"),
    ({"chunk_index": 0, "depth": "y"}, ValueError, "invalid literal for int() with base 10: 'y'"),
    ("chunk", TypeError, "string indices must be integers, not 'str'"),
])
def test_a_bad_chunk_ends_the_call(bad, error, message):
    chunks = [chunk(0), chunk(1), bad, chunk(3), chunk(4)]
    with pytest.raises(error) as e:
        build(chunks)
    assert type(e.value) is error and str(e.value) == message


def test_a_collection_that_cannot_be_walked():
    with pytest.raises(TypeError) as e:
        build(3)
    assert str(e.value) == "'int' object is not iterable"


def test_empty_collection_and_one_pass_source():
    assert build([]) == []
    assert [n.chunk_index for n in build(chunk(i) for i in (2, 1))] == [2, 1]
