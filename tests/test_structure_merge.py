"""chunk_document and the merge as a whole: the stages in order, their printed lines,
their nested errors, the same chunks as the stages' steps give, and process() runs."""
import copy
import sys
import random

import pytest

from archives import make_zip, tmp  # noqa: F401 (fixture)
from llm_fixtures import llm_server  # noqa: F401 (fixture)
from structure_helpers import (IMAGE, PAGE, SECTION_END, STANDALONE, TABLE, check_chunks,
                               model_chunk_document, outputs, st)  # noqa: F401

OUTLINE = """Report
    Summary [📄 Page 1]
    Revenue by region:
    [📋 Table 1]
    [🖼️ Image 1]
        Chart of revenue
        by quarter
    <🖼️ end of image>
    Costs x [📄 Page 2] y [📄 Page 3] z
        <🖼️ image>
        See [📋 Table 2] and [📋 Table 1].
"""
TREES = {1: "```\nNorth\n    Q1: 10\n    Q2: 12\n```", "2": "Table tree:\nStaff\n    count: 4"}


def test_worked_document(st, capsys):
    chunks = st.chunk_document(OUTLINE, TREES, False)
    table = [(c["text"], c["depth"], c.get("table_label"), c.get("image_label"),
              c.get("page_label", "-")) for c in chunks]
    assert table == [
        ("Report", 0, None, None, "-"),
        ("Summary", 1, None, None, None),
        ("Revenue by region:", 1, None, None, "page_1"),
        ("North", 2, "table_1", None, "page_1"),
        ("Q1: 10", 3, "table_1", None, "page_1"),
        ("Q2: 12", 3, "table_1", None, "page_1"),
        ("Chart of revenue", 3, None, "image_1", "page_1"),
        ("by quarter", 4, None, "image_1", "page_1"),
        ("Costs x", 1, None, None, "page_1"),
        ("y", 2, None, None, "page_2"),
        ("z", 2, None, None, "page_3"),
        ("See", 3, None, None, "page_3"),
        ("Staff", 4, "table_2", None, "page_3"),
        ("count: 4", 5, "table_2", None, "page_3"),
        ("and", 3, None, None, "page_3"),  # table 1 stands at its first marker only
        (".", 3, None, None, "page_3"),
    ]
    check_chunks(chunks)
    assert outputs(capsys) == [
        "Parsing the indented content and the table trees",
        "Merging 2 table trees into 11 text nodes",
        "Inserting table 1 (2 table trees)",
        "Inserting table 2 (2 table trees)",
        "The outline repeats the marker of table 1; the table stands at its first marker only.",
        "Merged records: 17",
        "Removed the image markers from the chunks",
        "Split the chunks at their page markers",
        "Chunks: 16",
    ]


def test_debug_switch_changes_only_the_printed_lines(st, capsys):
    quiet = st.chunk_document(OUTLINE, TREES, False)
    quiet_lines = outputs(capsys)
    for flag in (1, "yes", None):
        assert st.chunk_document(OUTLINE, TREES, flag) == quiet
        assert outputs(capsys) == quiet_lines
    assert st.chunk_document(OUTLINE, TREES, True) == quiet
    assert len(outputs(capsys)) > len(quiet_lines)


def test_inputs_are_left_unchanged(st):
    trees = copy.deepcopy(TREES)
    st.chunk_document(OUTLINE, trees, False)
    assert trees == TREES


@pytest.mark.parametrize("tabletrees", [None, {}])
def test_no_tables_and_an_empty_document(st, capsys, tabletrees):
    assert st.chunk_document("", tabletrees, False) == []
    assert outputs(capsys) == ["Parsing the indented content and the table trees",
                               "Merging 0 table trees into 0 text nodes", "Merged records: 0",
                               "Chunks: 0"]
    chunks = st.chunk_document("a\n    b", tabletrees, False)
    assert chunks == [{"text": "a", "depth": 0, "chunk_index": 0},
                      {"text": "b", "depth": 1, "chunk_index": 1}]


@pytest.mark.parametrize("content, trees, message", [
    (5, None, "Could not parse the indented content: 'int' object has no attribute "
     "'splitlines'"),
    ("a", {1: None}, "Could not parse the table trees: A table has no table tree (None)"),
    ("a", {1: 2}, "Could not parse the table trees: Could not read a table tree: 'int' "
     "object has no attribute 'split'"),
    ("[📋 Table x]", None, 'Table insertion failed: Could not read the table number of '
     '"[📋 Table x]": no match of the table marker pattern'),
    ("[📋 Table 9]", {1: "r"}, "Table insertion failed: Could not insert table 9: There is "
     "no table tree for table 9 (looked up as int)"),
    ("[📋 Table 1]", {1: "```\n \n```"}, "Table insertion failed: Could not insert table 1: "
     "There is no table tree for table 1 (looked up as int)"),
    ("a\n[🖼️ Image 1a]", None, 'Image marker splitting failed: Could not read the image '
     'number of "[🖼️ Image 1a]": no match of the image marker pattern'),
    ("a [📄 Page x]", None, 'Page marker splitting failed: The text "a [📄 Page x]" holds '
     'the page marker texts but no page marker'),
])
def test_nested_errors(st, content, trees, message):
    with pytest.raises(Exception) as info:
        st.chunk_document(content, trees, False)
    assert type(info.value) is Exception
    assert str(info.value) == message
    assert info.value.__context__ is not None


def test_merge_counts_outside_every_guard(st):
    with pytest.raises(TypeError, match="^object of type 'int' has no len\\(\\)$"):
        st.merge_text_and_table_chunks(5, {}, False)


# ---- the same chunks as the steps of the stages, on random documents ----------------------

WORDS = "alpha beta gamma delta revenue table note total".split()
SPACES = [" ", " ", " ", " ", "\t", "\u00a0", "\u3000"]
BREAKS = ["\n", "\n", "\n", "\r\n", "\r", "\u2028", "\x0c"]


def random_text(rng, tables):
    parts = []
    for _ in range(rng.randint(1, 4)):
        roll = rng.random()
        if roll < 0.1 and tables:
            parts.append(TABLE.format(rng.choice(["", "0"]) + str(rng.choice(tables))))
        elif roll < 0.2:
            parts.append(IMAGE.format(rng.randint(0, 12)))
        elif roll < 0.25:
            parts.append(rng.choice([STANDALONE, SECTION_END]))
        elif roll < 0.35:
            parts.append(PAGE.format(rng.choice(["", "00"]) + str(rng.randint(1, 30))))
        else:
            parts.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))))
    return rng.choice(["", " ", "  "]).join(parts)


def random_document(rng):
    numbers = rng.sample(range(1, 30), rng.randint(0, 4))
    trees = {}
    for number in numbers:
        lines = [rng.choice(["```", "Table tree:", ""])]
        for _ in range(rng.randint(1, 5)):
            text = random_text(rng, []) if rng.random() < 0.2 else rng.choice(WORDS)
            lines.append(" " * rng.choice([0, 2, 4, 5, 8, 12]) + text + rng.choice(["", " ", "\r"]))
        lines.append(rng.choice(["```", ""]))
        trees[rng.choice([number, str(number)])] = "\n".join(lines)
    lines = []
    for _ in range(rng.randint(0, 30)):
        if rng.random() < 0.1:
            lines.append(rng.choice(["", "   ", "\t"]))
            continue
        indent = "".join(rng.choice(SPACES) for _ in range(rng.choice([0, 2, 4, 4, 6, 8, 12])))
        lines.append(indent + random_text(rng, numbers) + rng.choice(["", " "]))
    content = "".join(line + rng.choice(BREAKS) for line in lines)
    return content, trees


def test_same_chunks_as_the_steps(st, capsys):
    rng = random.Random(6101)
    for _ in range(500):
        content, trees = random_document(rng)
        chunks = st.chunk_document(content, trees, False)
        assert chunks == model_chunk_document(content, trees), (content, trees)
        check_chunks(chunks)
    capsys.readouterr()


# ---- whole process() runs against the test model ------------------------------------------

TABLE_HTML = "<table><tr><th>Region</th><th>Q1</th></tr><tr><td>North</td><td>10</td></tr></table>"


def test_process_chunks_keep_the_invariants(tmp_path, tmp, llm_server):  # noqa: F811
    import vusk_chunker.quarvel as q

    content = ("Report\n[📄 Page 1]\nRevenue\n[📋 Table 1]\n[🖼️ Image 1]\nChart\n"
               "<🖼️ end of image>\n[📄 Page 2]\nCosts\n[📋 Table 2]\n")
    archive = make_zip(tmp_path / "doc.zip",
                       {"content.txt": content, "tables/table_1.html": TABLE_HTML,
                        "tables/table_2.html": TABLE_HTML, "images/chart.png": b"png"},
                       b'{"file_type": "pdf"}')
    outline = ("Report [📄 Page 1]\n    Revenue\n[📋 Table 1]\n    [🖼️ Image 1]\n"
               "        Chart\n    <🖼️ end of image>\n[📄 Page 2] Costs\n    [📋 Table 2]\n")
    llm_server.script(outline, "North\n    Q1: 10", "```\nNorth\n    Q1: 10\n```")
    try:
        result = q.process(archive, {"provider": "openai", "model": "gpt-4o-mini"})
    except Exception as error:  # a stage that is not built yet on this branch
        if "is not built yet" in str(error):
            pytest.skip(str(error))
        raise
    chunks = result["chunks"]
    check_chunks(chunks)
    texts = [(c["text"], c.get("table_label"), c.get("image_label"), c.get("page_label"))
             for c in chunks]
    assert ("Chart", None, "image_1", "page_1") in texts
    assert ("Costs", None, None, "page_2") in texts
    assert sum(1 for c in chunks if c.get("table_label")) == 4


def test_calls_keep_no_reference_to_their_arguments(st, capsys):
    content = "a\n    [📋 Table 1] b [📄 Page 2]\n    [🖼️ Image 1]\n    c"
    trees = {1: "row"}
    bad_trees = {1: "row", "x": "row"}
    before = (sys.getrefcount(content), sys.getrefcount(trees), sys.getrefcount(bad_trees))
    for _ in range(3):
        st.chunk_document(content, trees, True)
        with pytest.raises(Exception):
            st.chunk_document(content, bad_trees, False)
    assert (sys.getrefcount(content), sys.getrefcount(trees),
            sys.getrefcount(bad_trees)) == before
    capsys.readouterr()


def test_module_aliases_are_used_and_each_pattern_is_compiled_once(st, monkeypatch, capsys):
    import re
    import types

    import vusk_chunker.quarvel as q

    compiled, converted = [], []
    fake_re = types.SimpleNamespace(escape=re.escape,
                                    compile=lambda p: compiled.append(p) or re.compile(p))
    monkeypatch.setattr(q, "_re", fake_re)
    monkeypatch.setattr(q, "_int", lambda value: converted.append(value) or int(value))
    expected = st.chunk_document(OUTLINE, TREES, False)
    compiled.clear()
    converted.clear()
    assert st.chunk_document(OUTLINE, TREES, False) == expected
    assert compiled == [r"\[📋 Table (\d+)\]",
                        "(\\[🖼️ Image \\d+\\]|<🖼️ image>|<🖼️ end of image>)",
                        r"\[🖼️ Image (\d+)\]", r"\[📄 Page (\d+)\]"]
    assert "2" in converted and "1" in converted  # table numbers as captured
    capsys.readouterr()
