"""The table answer check: field, sum and flat lines, and the tree text read back by the
table-tree parser."""

import collections.abc
import json

import pytest

from vusk_chunker import _quarvel_stages
from table_check_model import read_tree
from time_limits import time_limit

stages = _quarvel_stages.table_check


def answer(key="K", sums=True, columns=("V",)):
    return json.dumps({"key_column": key, "sum_values": sums, "sum_columns": list(columns)})


def tree(records, **directives):
    return stages.check_table_content(answer(**directives), records, 1)


def amounts(*cells):
    """One group, K = "A", with these cells of V (None: the row lacks V)."""
    return [{"K": "A"} if c is None else {"K": "A", "V": c} for c in cells]


@pytest.mark.parametrize("cells, line", [
    (("1,5", "2"), "    V (total): 3.5"),
    (("1,234",), "    V (total): 1.234"),
    (("2", "3"), "    V (total): 5.0"),
    ((" +2 ", "-0.5", "1_000"), "    V (total): 1001.5"),
    (("1e20", "1"), "    V (total): 1e+20"),
    (("1e16",), "    V (total): 1e+16"),
    (("9999999999999998",), "    V (total): 9999999999999998.0"),
    (("0.0001",), "    V (total): 0.0001"),
    (("0.00001",), "    V (total): 1e-05"),
    (("1e400",), "    V (total): inf"),
    (("inf", "1"), "    V (total): inf"),
    (("-Infinity",), "    V (total): -inf"),
    (("inf", "-inf"), "    V (total): nan"),
    (("NaN",), "    V (total): nan"),
    (("-0",), "    V (total): 0.0"),
    # empty cells and rows without the column are passed over
    (("4", "", None, "1"), "    V (total): 5.0"),
    # totals come out at their inputs' places: no float artefacts
    (("0.1", "0.2"), "    V (total): 0.3"),
    (("0,1", "0,1", "0,1"), "    V (total): 0.3"),
    (("1.10", "2.205"), "    V (total): 3.305"),
    (("1e-5", "2e-5"), "    V (total): 3e-05"),
    (("1.5e-3", "1e-3"), "    V (total): 0.0025"),
    (("0.1", "0.7"), "    V (total): 0.8"),
])
def test_sum_lines(cells, line):
    assert tree(amounts(*cells)).split("\n") == ["A", line]


def test_exact_totals_are_unchanged():
    # sums that floats hold exactly come out as plain addition gives them
    for cells in [("0.5", "0.25"), ("1.75", "2"), ("123456.5", "0.5"), ("1e-300", "1e-300")]:
        total = 0.0
        for c in cells:
            total += float(c)
        assert tree(amounts(*cells)).split("\n")[1] == "    V (total): " + repr(total)


@pytest.mark.parametrize("cells, lines", [
    # one cell that is no number: every cell of the column stays, as field lines
    (("10", "n/a", "5"), ["    V: 10", "    V: n/a", "    V: 5"]),
    (("1.234,5",), ["    V: 1.234,5"]),
    (("1", "x", ""), ["    V: 1", "    V: x", "    V: "]),
    # the last row lacks the column: the other rows' cells are still there
    (("x", "2", None), ["    V: x", "    V: 2"]),
])
def test_a_column_that_does_not_add_up_keeps_its_cells(cells, lines):
    assert tree(amounts(*cells)).split("\n") == ["A"] + lines


def test_a_failed_column_does_not_stop_the_next():
    records = [{"K": "A", "V": "x", "W": "1"}, {"K": "A", "V": "2", "W": "2"}]
    assert tree(records, columns=("V", "W")) == (
        "A\n    V: x\n    V: 2\n    W (total): 3.0")


def test_a_summed_column_without_values_has_no_line():
    records = [{"K": "A", "V": "", "N": "x"}, {"K": "A", "N": "x"}]
    assert tree(records) == "A\n    N: x\n    N: x"


def test_a_cell_that_is_no_text_fails_the_sum():
    with pytest.raises(AttributeError):
        tree([{"K": "A", "V": 5}])


@pytest.mark.parametrize("directives, expected", [
    # sums off: the named columns are ordinary fields, and no totals
    ({"sums": False}, "A\n    V: 1\n    N: x\n    V: 1\n    N: x"),
    # sums on without columns: nothing left out, no totals
    ({"columns": ()}, "A\n    V: 1\n    N: x\n    V: 1\n    N: x"),
    ({}, "A\n    N: x\n    N: x\n    V (total): 2.0"),
    # a column named twice is added up once
    ({"columns": ("V", "V")}, "A\n    N: x\n    N: x\n    V (total): 2.0"),
])
def test_field_lines(directives, expected):
    records = [{"K": "A", "V": "1", "N": "x"}, {"K": "A", "V": "1", "N": "x"}]
    assert tree(records, **directives) == expected


def test_repeated_sum_columns_in_the_order_of_their_first_mention():
    records = [{"K": "A", "V": "1", "W": "2"}, {"K": "A", "V": "1", "W": "3"}]
    assert tree(records, columns=("W", "V", "W", "V", "W")) == (
        "A\n    W (total): 5.0\n    V (total): 2.0")


def test_a_column_named_many_times_gives_the_tree_of_one():
    # Each repetition wrote its total again in every group: 40 million lines here.
    records = [{"Order": str(i), "Amount": f"{i}.5"} for i in range(400)]
    once = tree(records, key="Order", columns=["Amount"])
    with time_limit(5.0):
        repeated = tree(records, key="Order", columns=["Amount"] * 100_000)
    assert repeated == once
    assert once.count("\n") + 1 == 800 and once.endswith("\n    Amount (total): 399.5")


def test_a_group_of_key_cells_only_is_its_heading():
    assert tree([{"K": "A"}, {"K": "B", "N": ""}]) == "A\nB\n    N: "


def test_texts_are_written_as_they_are():
    records = [{"K": "Zürich", "Ort": "Genève 😀", "n": 5, 7: None},
               {"K": "\udcff", "Ort": "x\udcfe"}]
    assert tree(records, columns=()) == (
        "Zürich\n    Ort: Genève 😀\n    n: 5\n    7: None\n\udcff\n    Ort: x\udcfe")


def test_a_line_feed_in_a_cell_ends_the_line():
    text = tree([{"K": "A", "N": "one\ntwo"}], columns=())
    assert text == "A\n    N: one\ntwo"
    assert read_tree(text) == [(0, "A"), (1, "N: one"), (0, "two")]


@pytest.mark.parametrize("records, expected", [
    ([{"A": "1", "B": ""}, {"B": "2"}], "A: 1\nB: \nB: 2"),
    ([{}, {}], ""),
])
def test_flat_lines(records, expected):
    assert tree(records, key="K") == expected


class Row(collections.abc.Mapping):
    """A mapping that is no dict: read through its own methods."""

    def __init__(self, **cells):
        self._cells = cells

    def __getitem__(self, key):
        return self._cells[key]

    def __iter__(self):
        return iter(self._cells)

    def __len__(self):
        return len(self._cells)


@pytest.mark.parametrize("directives", [{}, {"sums": False}, {"key": "X"}])
def test_mappings_that_are_no_dicts(directives):
    cells = [dict(K="A", V="1", N="x"), dict(K="A", V="2", N="y"), dict(V="3")]
    assert tree([Row(**c) for c in cells], **directives) == tree(cells, **directives)


# ---- Read back by the table-tree parser ------------------------------------------------

TREES = [
    # headings, field lines, totals
    ([{"K": "North", "P": "Apples", "V": "10"}, {"K": "North", "P": "Apples", "V": "2,5"},
      {"K": "South", "P": "Pears", "V": "x"}], {}),
    # second column, placeholders, hidden keys
    ([{"K": "A", "P": "1"}, {"K": "A", "P": "2"}, {"P": "3"}, {"K": "", "P": "4"},
      {"K": "```", "P": "5"}, {"K": "Table tree:", "P": ""}], {"sums": False}),
    # flat lines
    ([{"A": "1", "B": "two words"}, {"A": " 3 "}], {"key": "Z"}),
]


def expected_nodes(text):
    """Every line a node: headings at level 0, the lines under them (four blanks) at 1."""
    return [(1 if line.startswith("    ") else 0, line.strip()) for line in text.split("\n")]


@pytest.mark.parametrize("records, directives", TREES)
def test_read_back_at_the_intended_levels(records, directives):
    text = tree(records, **directives)
    assert read_tree(text) == expected_nodes(text)


def structure_parser():
    structure = getattr(_quarvel_stages, "structure", None)
    for name in ("parse_tabletree", "parse_table_tree"):
        if hasattr(structure, name):
            return getattr(structure, name)
    return None


@pytest.mark.skipif(structure_parser() is None,
                    reason="the test extension has no table-tree parse hook yet")
@pytest.mark.parametrize("records, directives", TREES)
def test_read_back_by_the_table_tree_parser(records, directives):
    text = tree(records, **directives)
    nodes = structure_parser()(text)
    assert [(n["level"], n["text"]) for n in nodes] == expected_nodes(text)
