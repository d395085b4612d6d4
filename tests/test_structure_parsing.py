"""Indented content into text nodes, table trees into table nodes."""
import random

import pytest

from structure_helpers import model_parse_indented_content, outputs, st  # noqa: F401


def indents(st, content):
    return [node["indent"] for node in st.parse_indented_content(content)]


@pytest.mark.parametrize("raw, corrected", [
    ([8, 4, 8], [8, 8, 8]),
    ([8, 7, 8], [8, 7, 8]),          # a one-character dip stays
    ([8, 6, 8], [8, 8, 8]),
    ([8, 4, 4, 8], [8, 4, 4, 8]),    # neither middle line has equal neighbours
    ([8, 4, 8, 4, 8], [8, 8, 8, 8, 8]),  # decisions read the uncorrected neighbours
    ([4, 8, 4], [4, 8, 4]),          # never deeper than the neighbours
    ([0, 8, 8], [0, 8, 8]),          # first and last have one neighbour only
    ([4, 0], [4, 0]),
    ([5], [5]),
    ([], []),
    # A line back at a level the outline has open stands beside that level's line.
    ([0, 4, 8, 4, 8], [0, 4, 8, 4, 8]),
    ([0, 4, 8, 12, 4, 12], [0, 4, 8, 12, 4, 12]),
    # A slip to a level that is not open is lifted.
    ([0, 4, 8, 6, 8], [0, 4, 8, 8, 8]),
    ([0, 4, 8, 2, 8], [0, 4, 8, 8, 8]),
    # The open levels are the corrected ones: the first 4 was lifted, so 4 is not open
    # when the second comes.
    ([0, 8, 4, 8, 4, 8], [0, 8, 8, 8, 8, 8]),
    # A deeper line closes nothing: 4 is still open after 8, 12.
    ([4, 8, 12, 4, 12], [4, 8, 12, 4, 12]),
    # A line closes the deeper levels: after the second 4, 8 is no longer open.
    ([0, 4, 8, 12, 4, 12, 8, 12], [0, 4, 8, 12, 4, 12, 12, 12]),
])
def test_neighbour_correction(st, raw, corrected):
    content = "\n".join(" " * n + f"line {i}" for i, n in enumerate(raw))
    nodes = st.parse_indented_content(content)
    assert [node["indent"] for node in nodes] == corrected
    assert [node["text"] for node in nodes] == [f"line {i}" for i in range(len(raw))]


def outline(*lines):
    return "".join(" " * indent + text + "\n" for indent, text in lines)


@pytest.mark.parametrize("content, depths", [
    # The first user's reproducer: "Use" is a section of its own, beside "Install".
    ("Guide\n    Install\n        Run pip.\n    Use\n        Call process.\n",
     [0, 1, 2, 1, 2]),
    (outline((0, "Title"), (4, "One"), (8, "p"), (8, "p"), (4, "Two"), (8, "p"), (8, "p"),
             (4, "Three"), (8, "p"), (8, "p")),
     [0, 1, 2, 2, 1, 2, 2, 1, 2, 2]),
    (outline((0, "Book"), (4, "Part A"), (8, "Chapter 1"), (12, "p"), (8, "Chapter 2"),
             (12, "p"), (4, "Part B"), (8, "Chapter 3"), (12, "p"), (12, "p")),
     [0, 1, 2, 3, 2, 3, 1, 2, 3, 3]),
    # A heading after a table marker line at paragraph depth.
    (outline((0, "Report"), (4, "Figures"), (8, "p"), (8, "[📋 Table 1]"), (4, "Notes"),
             (8, "p")),
     [0, 1, 2, 1, 2]),
    # A slip to a level that is not open goes back to its neighbours.
    (outline((0, "a"), (4, "b"), (8, "c"), (6, "slip"), (8, "d")), [0, 1, 2, 2, 2]),
    # The worked examples, under one heading.
    (outline((0, "h"), (8, "a"), (4, "b"), (8, "c")), [0, 1, 1, 1]),
    (outline((0, "h"), (8, "a"), (7, "b"), (8, "c")), [0, 2, 1, 2]),
    (outline((0, "h"), (8, "a"), (4, "b"), (4, "c"), (8, "d")), [0, 2, 1, 1, 2]),
    (outline((0, "h"), (8, "a"), (4, "b"), (8, "c"), (4, "d"), (8, "e")), [0, 1, 1, 1, 1, 1]),
])
def test_outline_depths(st, capsys, content, depths):
    chunks = st.chunk_document(content, {1: "row"}, False)
    assert [c["depth"] for c in chunks if "table_label" not in c] == depths
    capsys.readouterr()


def test_open_levels_as_the_model_has_them(st):
    rng = random.Random(20)
    for _ in range(3000):
        content = "\n".join(" " * rng.choice([0, 2, 4, 4, 6, 8, 8, 12]) + "x"
                            for _ in range(rng.randint(0, 12)))
        assert st.parse_indented_content(content) == model_parse_indented_content(content), \
            content


def test_corrected_node_is_a_copy_and_others_are_kept(st):
    nodes = st.parse_indented_content("        a\n    b\n        c")
    assert nodes == [{"text": "a", "indent": 8}, {"text": "b", "indent": 8},
                     {"text": "c", "indent": 8}]
    assert [list(node) for node in nodes] == [["text", "indent"]] * 3


@pytest.mark.parametrize("content, expected", [
    # blank lines are no neighbours: the middle line is lifted
    ("        a\n\n    b\n \t \n        c", [("a", 8), ("b", 8), ("c", 8)]),
    ("a\r\n    b\r\nc", [("a", 0), ("b", 4), ("c", 0)]),
    ("a\fb\u2028c\x1cd\x85e", [("a", 0), ("b", 0), ("c", 0), ("d", 0), ("e", 0)]),
    ("\tone tab", [("one tab", 1)]),
    ("    four spaces", [("four spaces", 4)]),
    ("\u00a0\u00a0two nbsp", [("two nbsp", 2)]),
    ("\u3000\u2009wide  inner\t gaps \u00a0", [("wide  inner\t gaps", 2)]),
    ("", []),
    (" \n\t\n\u2028\n", []),
])
def test_lines_and_indentation(st, content, expected):
    nodes = st.parse_indented_content(content)
    assert [(node["text"], node["indent"]) for node in nodes] == expected
    assert nodes == model_parse_indented_content(content)


@pytest.mark.parametrize("spaces, level", [(0, 0), (3, 0), (4, 1), (7, 1), (8, 2), (13, 3)])
def test_table_tree_levels(st, spaces, level):
    assert st.parse_tabletree(" " * spaces + "cell") == [{"text": "cell", "level": level}]


@pytest.mark.parametrize("tree, expected", [
    ("\tone tab", [("one tab", 0)]),
    ("\t\t\t\tfour tabs", [("four tabs", 1)]),
    ("```\nrow\n    field: 1\n```", [("row", 0), ("field: 1", 1)]),
    ("  ```  \nrow\n```json", [("row", 0), ("```json", 0)]),  # indented fence; a tagged one is text
    ("row\r\n    field\r\n", [("row", 0), ("field", 1)]),
    ("Table tree:\nrow", [("row", 0)]),
    ("a\fb\u2028c", [("a\fb\u2028c", 0)]),  # only LF ends a line of a tree
    ("```\n\n   \nTable tree:\n```", []),
    ("", []),
])
def test_table_tree_lines(st, tree, expected):
    nodes = st.parse_tabletree(tree)
    assert [(node["text"], node["level"]) for node in nodes] == expected
    assert all(list(node) == ["text", "level"] for node in nodes)


def test_table_keys_are_integers_and_a_later_key_wins(st):
    trees = {3: "from int", "3": "from text", " 5 ": "five", 7: "```\n```"}
    assert st.parse_tabletrees(trees) == {
        3: [{"text": "from text", "level": 0}], 5: [{"text": "five", "level": 0}], 7: []}
    assert list(st.parse_tabletrees({"3": "x", 3: "y"})[3]) == [{"text": "y", "level": 0}]


@pytest.mark.parametrize("call, message", [
    (lambda s: s.parse_tabletree(None), "A table has no table tree (None)"),
    (lambda s: s.parse_tabletree(5),
     "Could not read a table tree: 'int' object has no attribute 'split'"),
    (lambda s: s.parse_tabletrees({"3.0": "x"}),
     "invalid literal for int() with base 10: '3.0'"),
])
def test_table_tree_errors(st, call, message):
    with pytest.raises(Exception) as info:
        call(st)
    assert str(info.value) == message


def test_document_structure_pair_and_progress_line(st, capsys):
    text_nodes, tables = st.parse_document_structure("a\n    b", {"2": "row"})
    assert text_nodes == [{"text": "a", "indent": 0}, {"text": "b", "indent": 4}]
    assert tables == {2: [{"text": "row", "level": 0}]}
    assert outputs(capsys) == ["Parsing the indented content and the table trees"]


@pytest.mark.parametrize("tabletrees", [None, {}, ()])
def test_no_table_trees(st, tabletrees):
    assert st.parse_document_structure("", tabletrees) == ([], {})


class Lines(str):
    """Indented content whose lines are not texts, to make the node pass fail."""
    def splitlines(self):
        return ["a", 5]


class Falsy:
    def __bool__(self):
        raise RuntimeError("no truth value")


@pytest.mark.parametrize("content, trees, message, inner_type", [
    (5, None, "Could not parse the indented content: 'int' object has no attribute 'splitlines'",
     AttributeError),
    (Lines(), None, "Could not parse the indented content: Could not read the lines of the "
     "indented content: 'int' object has no attribute 'strip'", Exception),
    ("a", {1: None}, "Could not parse the table trees: A table has no table tree (None)",
     Exception),
    ("a", {1: 7}, "Could not parse the table trees: Could not read a table tree: 'int' object "
     "has no attribute 'split'", Exception),
    ("a", {"one": "x"}, "Could not parse the table trees: invalid literal for int() with base "
     "10: 'one'", ValueError),
])
def test_nested_parse_errors(st, capsys, content, trees, message, inner_type):
    with pytest.raises(Exception) as info:
        st.parse_document_structure(content, trees)
    assert type(info.value) is Exception
    assert str(info.value) == message
    assert type(info.value.__context__) is inner_type
    # The progress line comes first, also when parsing then fails.
    assert outputs(capsys) == ["Parsing the indented content and the table trees"]


def test_truth_test_of_the_trees_is_unguarded(st):
    with pytest.raises(RuntimeError, match="^no truth value$"):
        st.parse_document_structure("a", Falsy())
