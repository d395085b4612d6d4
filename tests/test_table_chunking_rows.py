"""Reading an HTML table into header rows, data rows and column names."""

import pytest

from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.table_chunking


def rows(html):
    return stages.read_table_rows(html)


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # thead rows are header rows even with td cells.
    ("<table><thead><tr><td>Name</td><td>Age</td></tr></thead>"
     "<tbody><tr><td>Ann</td><td>30</td></tr></tbody></table>",
     [["Name", "Age"]], [["Ann", "30"]], ["Name", "Age"]),
    # No th at all: generated names from position 0.
    ("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
     [], [["a", "b"], ["c", "d"]], ["column_0", "column_1"]),
    # Ragged rows are padded; a data row longer than the header gets "" names.
    ("<table><tr><th>A</th></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><td>4</td></tr>"
     "</table>",
     [["A", "", ""]], [["1", "2", "3"], ["4", "", ""]], ["A", "", ""]),
    # Row headers: a th before td cells does not make a header row.
    ("<table><tr><th>Name</th><th>Age</th></tr><tr><th>Alice</th><td>30</td></tr>"
     "<tr><th>Bob</th><td>41</td></tr></table>",
     [["Name", "Age"]], [["Alice", "30"], ["Bob", "41"]], ["Name", "Age"]),
    # A key/value table is all data.
    ("<table><tr><th>Owner</th><td>Ann</td></tr><tr><th>Since</th><td>2001</td></tr></table>",
     [], [["Owner", "Ann"], ["Since", "2001"]], ["column_0", "column_1"]),
    # A th-only section row after the data stays data and keeps the names.
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td>2</td></tr>"
     "<tr><th>Office</th></tr><tr><td>Desk</td><td>90</td></tr></table>",
     [["Item", "Cost"]], [["Pen", "2"], ["Office", ""], ["Desk", "90"]], ["Item", "Cost"]),
    # Two header rows: the last one names the columns; an empty header row is kept.
    ("<table><tr><th>Sales</th></tr><tr><th></th><th>Q1</th></tr><tr><td>EU</td><td>5</td></tr>"
     "</table>",
     [["Sales", ""], ["", "Q1"]], [["EU", "5"]], ["", "Q1"]),
    # Data rows without text, and rows without cells, are dropped; they add no width.
    ("<table><tr><td>x</td></tr><tr><td> </td><td>&nbsp;</td></tr><tr></tr><tr><td>y</td></tr>"
     "</table>",
     [], [["x"], ["y"]], ["column_0"]),
])
def test_header_and_data_rows(html, header_rows, data_rows, names):
    assert rows(html) == (header_rows, data_rows, names)


def test_omitted_end_tags_are_read_as_html_does():
    html = "<table><tr><th>a<th>b<tr><td>1<td>2<tr><td>3<td>4</table>"
    assert rows(html) == ([["a", "b"]], [["1", "2"], ["3", "4"]], ["a", "b"])
    # A bare fragment of rows is read too.
    assert rows("<tr><td>a<td>b<tr><td>c<td>d")[1] == [["a", "b"], ["c", "d"]]


def test_nested_table_stays_in_its_cell():
    html = ("<table><tr><th>Part</th><th>Detail</th></tr>"
            "<tr><td>Lid</td><td><table><tr><td>steel</td><td>2 mm</td></tr></table></td></tr>"
            "<tr><td>Base</td><td>oak</td></tr></table>")
    assert rows(html) == ([["Part", "Detail"]],
                          [["Lid", "steel 2 mm"], ["Base", "oak"]], ["Part", "Detail"])


@pytest.mark.parametrize("cell, text", [
    ("<b>Total</b> amount", "Total amount"),
    ("a<br>b", "a b"),
    ("  first line\n   second\tline  ", "first line second line"),
    ("<p>one</p><p>two</p>", "one two"),
    ("x<!-- note -->y", "x y"),
    ("caf\u00e9 &amp; cr\u00e8me", "caf\u00e9 & cr\u00e8me"),
])
def test_cell_text_keeps_words_apart_on_one_line(cell, text):
    assert rows(f"<table><tr><td>{cell}</td></tr></table>")[1] == [[text]]


def test_colspan_and_rowspan_on_a_grid():
    html = ("<table>"
            "<tr><th rowspan='2'>Region</th><th colspan='2'>Sales</th></tr>"
            "<tr><th>Q1</th><th>Q2</th></tr>"
            "<tr><td rowspan='2'>North</td><td>1</td><td rowspan='3'>9</td></tr>"
            "<tr><td>2</td></tr>"
            "<tr><td>South</td><td>3</td></tr>"
            "<tr><td colspan='3'>Sum</td></tr>"
            "</table>")
    header, data, names = rows(html)
    assert header == [["Region", "Sales", ""], ["Region", "Q1", "Q2"]]
    assert names == ["Region", "Q1", "Q2"]
    assert data == [["North", "1", "9"], ["North", "2", "9"], ["South", "3", "9"],
                    ["Sum", "", ""]]


def test_rowspan_right_of_a_short_row_leaves_gaps_empty():
    html = ("<table><tr><td>a</td><td>b</td><td rowspan='2'>c</td></tr>"
            "<tr><td>d</td></tr></table>")
    assert rows(html)[1] == [["a", "b", "c"], ["d", "", "c"]]


@pytest.mark.parametrize("span, width", [
    ("0", 2), ("-3", 2), ("2.5", 2), ("two", 2), ("", 2), (" 3 ", 4), ("99999999999999999999", 1001),
])
def test_span_values(span, width):
    html = f"<table><tr><td colspan='{span}'>a</td><td>b</td></tr></table>"
    (data_row,) = rows(html)[1]
    assert len(data_row) == width
    assert data_row[0] == "a" and data_row[-1] == "b"


def test_rowspan_is_clamped_to_the_rows_left():
    html = "<table><tr><td rowspan='100000'>a</td><td>1</td></tr><tr><td>2</td></tr></table>"
    assert rows(html)[1] == [["a", "1"], ["a", "2"]]


def test_hostile_spans_fail_clearly():
    html = ("<table><tr>" + "<td colspan='1000' rowspan='5000'>x</td>" * 2 + "</tr>"
            + "<tr></tr>" * 3000 + "</table>")
    with pytest.raises(Exception) as e:
        rows(html)
    assert type(e.value) is Exception
    assert str(e.value) == "The table's rows and spans make more than 5000000 cells."


@pytest.mark.parametrize("html, message", [
    ("", "The table has no rows."),
    ("<p>no table here</p>", "The table has no rows."),
    ("<table><tr><td> </td></tr></table>", "The table has no rows."),
    ("<table><tr><th>Only</th><th>headers</th></tr></table>", "The table has no data rows."),
    ("<table><thead><tr><td>a</td></tr></thead></table>", "The table has no data rows."),
])
def test_tables_without_data_rows(html, message):
    with pytest.raises(Exception) as e:
        rows(html)
    assert type(e.value) is Exception and str(e.value) == message


def test_the_parser_name_given_to_beautifulsoup(monkeypatch):
    from vusk_chunker import quarvel

    seen = []
    real = quarvel._BeautifulSoup

    def spy(markup, features):
        seen.append(features)
        return real(markup, features)

    monkeypatch.setattr(quarvel, "_BeautifulSoup", spy)
    rows("<table><tr><td>a</td></tr></table>")
    assert seen == ["lxml"]


def test_a_cell_over_a_span_from_above_takes_its_place_in_that_row_only():
    html = ("<table><tr><td>a</td><td rowspan='3'>b</td></tr>"
            "<tr><td colspan='2'>c</td></tr><tr><td>d</td></tr></table>")
    assert rows(html)[1] == [["a", "b"], ["c", ""], ["d", "b"]]
