"""First stage of the merge: the rows of a table in place of its marker."""
import pytest

from structure_helpers import outputs, st  # noqa: F401


def node(text, indent):
    return {"text": text, "indent": indent}


def rows(*texts):
    return [{"text": text, "level": level} for level, text in enumerate(texts)]


def test_rows_go_one_level_below_the_marker_with_one_label(st, capsys):
    plain = node("Intro", 4)
    merged = st.insert_tables([plain, node("[📋 Table 3]", 8)],
                              {3: rows("head", "field", "value")})
    assert merged[0] is plain
    assert merged[1:] == [
        {"text": "head", "indent": 9, "table_label": "table_3"},
        {"text": "field", "indent": 9, "table_label": "table_3"},
        {"text": "value", "indent": 9, "table_label": "table_3"},
    ]
    assert outputs(capsys) == ["Inserting table 3 (1 table trees)"]


def test_every_marker_of_a_line_and_the_words_around_them(st):
    # The words and the second table stay (a line used to become table 3 alone).
    merged = st.insert_tables([node("See [📋 Table 3] and [📋 Table 4].", 4)],
                              {3: rows("t3"), 4: rows("t4a", "t4b")})
    assert merged == [
        {"text": "See", "indent": 4},
        {"text": "t3", "indent": 5, "table_label": "table_3"},
        {"text": "and", "indent": 4},
        {"text": "t4a", "indent": 5, "table_label": "table_4"},
        {"text": "t4b", "indent": 5, "table_label": "table_4"},
        {"text": ".", "indent": 4},
    ]


REPEAT = "The outline repeats the marker of table {}; the table stands at its first marker only."


@pytest.mark.parametrize("text, expected, lines", [
    ("[📋 Table 3][📋 Table 3]", ["r"], ["Inserting table 3 (1 table trees)", REPEAT.format(3)]),
    # blank pieces are dropped
    ("  \t[📋 Table 3]   [📋 Table 3]  ", ["r"],
     ["Inserting table 3 (1 table trees)", REPEAT.format(3)]),
    # the words around a repeated marker stay; 03 is table 3 again
    ("a [📋 Table 3] b [📋 Table 03] c", ["a", "r", "b", "c"],
     ["Inserting table 3 (1 table trees)", REPEAT.format(3)]),
    # leading zeros name table 3 (the table line shows the number as written)
    ("[📋 Table 003] tail", ["r", "tail"], ["Inserting table 003 (1 table trees)"]),
])
def test_pieces_between_markers(st, capsys, text, expected, lines):
    merged = st.insert_tables([node(text, 0)], {3: rows("r")})
    assert [record["text"] for record in merged] == expected
    assert all(record.get("table_label", "table_3") == "table_3" for record in merged)
    assert outputs(capsys) == lines


def test_repeated_marker_and_unnamed_table(st, capsys):
    # A document holds each table once: the second marker leaves no rows (it used to
    # insert the table again).
    merged = st.insert_tables([node("[📋 Table 1]", 0), node("x", 4), node("[📋 Table 1]", 4)],
                              {1: rows(" a ", "   ", "b"), 2: rows("never named")})
    assert merged == [
        {"text": "a", "indent": 1, "table_label": "table_1"},
        {"text": "b", "indent": 1, "table_label": "table_1"},
        {"text": "x", "indent": 4},
    ]
    assert outputs(capsys) == ["Inserting table 1 (2 table trees)", REPEAT.format(1)]


@pytest.mark.parametrize("repeats", [2, 2000])
def test_a_table_stands_at_its_first_marker_only(st, capsys, repeats):
    # The marker of each of two tables `repeats` times, in turn.
    text_chunks = [node("Intro", 0)]
    for i in range(2 * repeats):
        text_chunks += [node(f"See [📋 Table {i % 2 + 1}] here", 4), node(f"p{i}", 4)]
    merged = st.insert_tables(text_chunks, {1: rows("a", "b"), 2: rows("c")})
    tabled = [(r["text"], r["indent"], r["table_label"]) for r in merged if "table_label" in r]
    assert tabled == [("a", 5, "table_1"), ("b", 5, "table_1"), ("c", 5, "table_2")]
    assert [r["text"] for r in merged if "table_label" not in r] == ["Intro"] + [
        text for i in range(2 * repeats) for text in ("See", "here", f"p{i}")]
    assert merged[1:4] == [node("See", 4), {"text": "a", "indent": 5, "table_label": "table_1"},
                           {"text": "b", "indent": 5, "table_label": "table_1"}]
    # One notice per repeated table, where its first repeat stands.
    assert outputs(capsys) == ["Inserting table 1 (2 table trees)",
                               "Inserting table 2 (2 table trees)",
                               REPEAT.format(1), REPEAT.format(2)]


def test_a_model_looping_on_three_markers(st, capsys, time_limit):
    # Three markers 20,000 times (about 420 KB): the tables' rows once, not 60,000 copies.
    outline = "Report\n" + "".join(
        f"    [📋 Table {n}]\n        note {i}\n" for i in range(20_000) for n in (1, 2, 3))
    trees = {n: f"row {n}\n    cell: {n}" for n in (1, 2, 3)}
    chunks = st.chunk_document(outline, trees, False)
    assert [(c["text"], c["depth"]) for c in chunks if "table_label" in c] == [
        ("row 1", 1), ("cell: 1", 2), ("row 2", 1), ("cell: 2", 2), ("row 3", 1),
        ("cell: 3", 2)]
    assert len(chunks) == 1 + 6 + 60_000
    lines = outputs(capsys)
    assert [line for line in lines if "repeats" in line] == [REPEAT.format(n) for n in (1, 2, 3)]
    assert lines.count("Inserting table 1 (3 table trees)") == 1


@pytest.mark.parametrize("text", ["[📋 Table 3", "📋 Table 3]", "a ] b", "[📋 Table  without end"])
def test_lines_without_both_marker_texts_are_text(st, text):
    record = node(text, 0)
    assert st.insert_tables([record], {3: rows("r")})[0] is record


def test_notices_only_for_boolean_true(st, capsys):
    text_chunks = [node("   ", 0), node("[📋 Table 3]", 0)]
    for flag in (False, 1, "yes"):
        st.insert_tables(text_chunks, {3: rows("r")}, flag)
        assert outputs(capsys) == ["Inserting table 3 (1 table trees)"]
    st.insert_tables(text_chunks, {3: rows("r")}, True)
    assert outputs(capsys) == ["Skipped a blank text node", "Found a table marker",
                               "Inserting table 3 (1 table trees)"]


@pytest.mark.parametrize("text_chunks, tables, message", [
    ([node("[📋 Table x]", 0)], {}, 'Table insertion failed: Could not read the table number '
     'of "[📋 Table x]": no match of the table marker pattern'),
    ([node("[📋 Table 3]", 0)], {}, "Table insertion failed: Could not insert table 3: There is "
     "no table tree for table 3 (looked up as int)"),
    ([node("[📋 Table 03]", 0)], {3: []}, "Table insertion failed: Could not insert table 3: "
     "There is no table tree for table 3 (looked up as int)"),
    ([node("[📋 Table 3]", 0)], {3: rows(" ", "\t")}, "Table insertion failed: The table tree "
     "of table 3 has only blank lines"),
    ([node("[📋 Table 03]", "deep")], {3: rows("r")}, "Table insertion failed: Could not "
     "insert table 03: invalid literal for int() with base 10: 'deep'"),
    ([{"text": "[📋 Table 3]"}], {3: rows("r")}, "Table insertion failed: Could not insert "
     "table 3: 'indent'"),
    ([node("[📋 Table 3]", 0)], {3: [{"level": 0}]}, "Table insertion failed: Could not insert "
     "table 3: 'text'"),
    ([{"indent": 0}], {}, "Table insertion failed: 'text'"),
    # the second marker of a line fails as the first would
    ([node("a [📋 Table 3] b [📋 Table 4]", 0)], {3: rows("r")}, "Table insertion failed: "
     "Could not insert table 4: There is no table tree for table 4 (looked up as int)"),
])
def test_errors(st, text_chunks, tables, message):
    with pytest.raises(Exception) as info:
        st.insert_tables(text_chunks, tables)
    assert type(info.value) is Exception
    assert str(info.value) == message
