"""Last stage of the merge: dense levels, one root, group heads, chunk indexes."""
import copy
import random

import pytest

from structure_helpers import check_chunks, model_number_chunks, outputs, st  # noqa: F401


def chunks_of(depths, **labels):
    out = []
    for position, depth in enumerate(depths):
        chunk = {"text": f"c{position}", "depth": depth}
        for key, values in labels.items():
            if values[position] is not None:
                chunk[key] = values[position]
        out.append(chunk)
    return out


@pytest.mark.parametrize("depths, tables, expected", [
    ([0, 4, 5, 5, 4], [None, None, "table_1", "table_1", None], [0, 1, 2, 3, 1]),
    ([4, 0, 0], None, [1, 1, 1]),
    ([0, 0, 4], None, [0, 1, 2]),
    ([0, 4, 4, 8, 5], None, [0, 1, 1, 3, 2]),
    ([0, 4, 5, 12], None, [0, 1, 2, 3]),
    ([7], None, [0]),
    ([], None, []),
    ([0, 4, 8, 8, 4, 8, 8], [None, None, "table_1", "table_1", None, "table_1", "table_2"], [0, 1, 2, 3, 1, 3, 2]),
])
def test_depths(st, depths, tables, expected):
    chunks = chunks_of(depths, table_label=tables or [None] * len(depths))
    assert st.number_chunks(chunks) is chunks
    assert [chunk["depth"] for chunk in chunks] == expected
    assert [chunk["chunk_index"] for chunk in chunks] == list(range(len(depths)))
    check_chunks(chunks)


def test_groups_by_both_labels_and_presence_of_the_key(st):
    chunks = chunks_of([0, 4, 4, 4, 4], table_label=[None, None, None, "t", "t"],
                       image_label=[None, "i", "i", "i", None])
    chunks[1]["table_label"] = None  # present: a group of its own
    chunks[2]["table_label"] = None
    st.number_chunks(chunks)
    assert [chunk["depth"] for chunk in chunks] == [0, 1, 3, 2, 2]


def test_blank_text_gets_no_index_and_positions_stay(st, capsys):
    chunks = [{"text": "a", "depth": 0}, {"text": " \t", "depth": 4}, {"text": 5, "depth": 4}]
    st.number_chunks(chunks)
    assert chunks == [{"text": "a", "depth": 0, "chunk_index": 0}, {"text": " \t", "depth": 1},
                      {"text": 5, "depth": 1, "chunk_index": 2}]
    assert outputs(capsys) == ["Chunks: 3"]


class DepthOutOfMemory:
    def __int__(self):
        raise MemoryError()


@pytest.mark.parametrize("chunks, error, message", [
    ([{"text": "a"}], Exception, "Could not set the chunk levels: 'depth'"),
    ([{"text": "a", "depth": DepthOutOfMemory()}], Exception,
     "Could not set the chunk levels: MemoryError"),
    ([{"text": "a", "depth": "deep"}], Exception,
     "Could not set the chunk levels: invalid literal for int() with base 10: 'deep'"),
    ([5], Exception, "Could not set the chunk levels: 'int' object is not subscriptable"),
    ([{"text": "a", "depth": 0, "table_label": []}], TypeError, "unhashable type: 'list'"),
    ([{"depth": 0}], KeyError, "'text'"),
    # the table groups come before the image groups and the numbering, whatever the order
    ([{"depth": 0, "image_label": {}}, {"text": "a", "depth": 0, "table_label": []}],
     TypeError, "unhashable type: 'list'"),
    ([{"depth": 0}, {"text": "a", "depth": 0, "image_label": {}}],
     TypeError, "unhashable type: 'dict'"),
])
def test_errors(st, capsys, chunks, error, message):
    with pytest.raises(error) as info:
        st.number_chunks(chunks)
    assert type(info.value) is error
    assert str(info.value) == message
    assert outputs(capsys) == []


def random_chunks(rng, n):
    depth_values = [0, 1, 4, 5, 8, 9, 12, "4", " 8 ", 4.7, True, 10**20, -3]
    labels = [None, "a", "b", "c", 1, 1.0, ("t",)]
    chunks = []
    for _ in range(n):
        chunk = {"text": rng.choice(["x", " y ", "", "  ", 7]),
                 "depth": rng.choice(depth_values)}
        for key in ("table_label", "image_label"):
            if rng.random() < 0.4:
                chunk[key] = rng.choice(labels)
        chunks.append(chunk)
    return chunks


def test_same_result_as_the_steps(st, capsys):
    rng = random.Random(611)
    for _ in range(400):
        chunks = random_chunks(rng, rng.randint(0, 25))
        expected = model_number_chunks(copy.deepcopy(chunks))
        assert st.number_chunks(chunks) == expected
    capsys.readouterr()
