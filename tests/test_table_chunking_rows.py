"""Reading an HTML table into header rows, data rows and column names."""

import collections
import random
import timeit

import pytest
from bs4 import BeautifulSoup, NavigableString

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


FOOTER = "<tfoot><tr><th>Total</th><th>3</th></tr></tfoot>"
BODY = "<tbody><tr><td>pen</td><td>1</td></tr><tr><td>ink</td><td>2</td></tr></tbody>"
HEAD = "<thead><tr><th>Item</th><th>Qty</th></tr></thead>"
FOOTED = ([["Item", "Qty"]], [["pen", "1"], ["ink", "2"], ["Total", "3"]], ["Item", "Qty"])


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # A footer is data, read after the body, whether it stands before the body (as older
    # HTML requires) or after it.
    (f"<table>{HEAD}{FOOTER}{BODY}</table>", *FOOTED),
    (f"<table>{HEAD}{BODY}{FOOTER}</table>", *FOOTED),
    # A footer of th cells in a table without any other header row is data too.
    (f"<table>{FOOTER}{BODY}</table>",
     [], [["pen", "1"], ["ink", "2"], ["Total", "3"]], ["column_0", "column_1"]),
    # A header repeated after a page break is dropped, also in a footer.
    ("<tr><th>Name</th><th>Age</th></tr><tr><td>Ann</td><td>3</td></tr>"
     "<tr><th>Name</th><th>Age</th></tr><tr><td>Bob</td><td>4</td></tr>",
     [["Name", "Age"]], [["Ann", "3"], ["Bob", "4"]], ["Name", "Age"]),
    ("<table><thead><tr><th>Name</th><th>Age</th></tr></thead>"
     "<tbody><tr><td>Ann</td><td>3</td></tr></tbody>"
     "<tfoot><tr><th>Name</th><th>Age</th></tr></tfoot></table>",
     [["Name", "Age"]], [["Ann", "3"]], ["Name", "Age"]),
    # ... and in a thead written again after the data.
    ("<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr>"
     "</tbody><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>3</td><td>4</td></tr>"
     "</tbody></table>",
     [["A", "B"]], [["1", "2"], ["3", "4"]], ["A", "B"]),
    # A th row that differs from the names in one text stays data.
    ("<tr><th>Name</th><th>Age</th></tr><tr><td>Ann</td><td>3</td></tr>"
     "<tr><th>Name</th><th>Years</th></tr><tr><td>Bob</td><td>4</td></tr>",
     [["Name", "Age"]], [["Ann", "3"], ["Name", "Years"], ["Bob", "4"]], ["Name", "Age"]),
    # rowspan="0" spans to the end of its row group: the table where there is none ...
    ("<table><tr><th>Group</th><th>Item</th><th>Qty</th></tr>"
     "<tr><td rowspan='0'>A</td><td>a</td><td>1</td></tr>"
     "<tr><td>b</td><td>2</td></tr><tr><td>c</td><td>3</td></tr></table>",
     [["Group", "Item", "Qty"]], [["A", "a", "1"], ["A", "b", "2"], ["A", "c", "3"]],
     ["Group", "Item", "Qty"]),
    # ... and its tbody, not the footer, wherever the footer stands.
    ("<table><thead><tr><th>Group</th><th>Item</th></tr></thead>"
     "<tfoot><tr><td>Total</td><td>2</td></tr></tfoot>"
     "<tbody><tr><td rowspan='0'>A</td><td>a</td></tr><tr><td>b</td></tr></tbody></table>",
     [["Group", "Item"]], [["A", "a"], ["A", "b"], ["Total", "2"]], ["Group", "Item"]),
    # Any span ends with its row group: a body span does not reach the footer read after
    # it, nor a head span the body.
    ("<table><tfoot><tr><td>Total</td><td>9</td></tr></tfoot><tbody>"
     "<tr><td rowspan=3>X</td><td>1</td></tr><tr><td>2</td></tr></tbody></table>",
     [], [["X", "1"], ["X", "2"], ["Total", "9"]], ["column_0", "column_1"]),
    ("<table><thead><tr><th rowspan=2>H</th><th>A</th></tr></thead>"
     "<tbody><tr><td>1</td><td>2</td></tr></tbody></table>",
     [["H", "A"]], [["1", "2"]], ["H", "A"]),
    # Inline markup inside a word or number joins; a line break, paragraphs and entity
    # blanks part words.
    ("<table><tr><th>Price</th><th>Formula</th><th>Note</th></tr>"
     "<tr><td><span>$</span>1<b>0</b>.50</td><td>H<sub>2</sub>O</td>"
     "<td>see <a href='#'>link</a>.</td></tr>"
     "<tr><td>1&nbsp;000</td><td>Total<br>due</td><td><p>Paid</p><p>in full</p></td></tr>"
     "</table>",
     [["Price", "Formula", "Note"]],
     [["$10.50", "H2O", "see link."], ["1 000", "Total due", "Paid in full"]],
     ["Price", "Formula", "Note"]),
])
def test_tables_as_converters_and_web_pages_write_them(html, header_rows, data_rows, names):
    assert rows(html) == (header_rows, data_rows, names)


DAY = ([["Day", "High"]], [["Monday", "06:10"]], ["Day", "High"])


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # Cells that stand directly in a row group form one implied row, as a browser reads
    # them: in a thead ...
    ("<table><thead><th>Day</th><th>High</th></thead>"
     "<tbody><tr><td>Monday</td><td>06:10</td></tr></tbody></table>", *DAY),
    # ... in a tbody ...
    ("<table><tr><th>Day</th><th>High</th></tr>"
     "<tbody><td>Monday</td><td>06:10</td></tbody></table>", *DAY),
    # ... and in the table itself, header cells and data cells alike.
    ("<table><th>Day</th><th>High</th><tr><td>Monday</td><td>06:10</td></tr></table>", *DAY),
    ("<table><tr><th>Day</th><th>High</th></tr><td>Monday</td><td>06:10</td></table>", *DAY),
    # In a tfoot the implied row is footer data, read after the body.
    ("<table><thead><tr><th>Day</th><th>High</th></tr></thead><tfoot><td>All</td><td>7</td>"
     "</tfoot><tbody><tr><td>Monday</td><td>06:10</td></tr></tbody></table>",
     [["Day", "High"]], [["Monday", "06:10"], ["All", "7"]], ["Day", "High"]),
    # Between written rows the implied row keeps its place; blanks and a comment between
    # its cells leave it one row.
    ("<table><tr><th>Day</th><th>High</th></tr><tr><td>Monday</td><td>06:10</td></tr>\n"
     "<td>Tuesday</td> <!-- late --> <td>06:55</td>\n"
     "<tr><td>Wednesday</td><td>07:40</td></tr></table>",
     [["Day", "High"]], [["Monday", "06:10"], ["Tuesday", "06:55"], ["Wednesday", "07:40"]],
     ["Day", "High"]),
    # A written row closes the implied row: the cells after it make a row of their own.
    ("<table><tbody><td>a</td><td>1</td><tr><td>b</td><td>2</td></tr><td>c</td><td>3</td>"
     "</tbody></table>",
     [], [["a", "1"], ["b", "2"], ["c", "3"]], ["column_0", "column_1"]),
    # So does the end of its section: cells of the table before and after a tbody.
    ("<table><td>a</td><tbody><tr><td>b</td></tr></tbody><td>c</td></table>",
     [], [["a"], ["b"], ["c"]], ["column_0"]),
    # Spans of an implied row are read as in a written one and end with its row group.
    ("<table><thead><th colspan=2>Tide</th></thead><tbody><td rowspan=0>Mon</td><td>06:10</td>"
     "<tr><td>18:30</td></tr></tbody><tfoot><td>Sum</td><td>2</td></tfoot></table>",
     [["Tide", ""]], [["Mon", "06:10"], ["Mon", "18:30"], ["Sum", "2"]], ["Tide", ""]),
    # A header written again after the data as loose cells is dropped too.
    ("<table><thead><th>Day</th><th>High</th></thead><tbody><td>Monday</td><td>06:10</td>"
     "</tbody><thead><th>Day</th><th>High</th></thead>"
     "<tbody><td>Tuesday</td><td>06:55</td></tbody></table>",
     [["Day", "High"]], [["Monday", "06:10"], ["Tuesday", "06:55"]], ["Day", "High"]),
])
def test_cells_outside_a_row_form_an_implied_row(html, header_rows, data_rows, names):
    assert rows(html) == (header_rows, data_rows, names)


ITEMS = ([["Item", "Cost"]], [["Pen", "2"], ["Ink", "3"]], ["Item", "Cost"])
NIB_BETWEEN = ([["Item", "Cost"]], [["Pen", "2"], ["Nib", ""], ["Ink", "3"]], ["Item", "Cost"])


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # Each run of rows standing in the table itself is a row group of its own: a span
    # ends with the run, before the tbody or tfoot that follows it ...
    ('<table><tr><th rowspan="2">Name</th><th>Q1</th></tr><tbody><tr><td>Ann</td><td>5</td>'
     '</tr></tbody><tr><td>Total</td><td>5</td></tr></table>',
     [["Name", "Q1"]], [["Ann", "5"], ["Total", "5"]], ["Name", "Q1"]),
    ('<table><tr><th>Item</th></tr><tr><td rowspan="0">Pen</td></tr><tbody></tbody><tr></tr>'
     '</table>',
     [["Item"]], [["Pen"]], ["Item"]),
    ("<table><tr><td rowspan=3>A</td><td>1</td></tr><tfoot><tr><td>f</td></tr></tfoot>"
     "<tr><td>2</td></tr></table>",
     [], [["A", "1"], ["2", ""], ["f", ""]], ["column_0", "column_1"]),
    # ... and runs on over the implied rows of its run.
    ("<table><tr><td rowspan=0>A</td><td>1</td></tr><td>2</td><tbody><tr><td>3</td></tr>"
     "</tbody></table>",
     [], [["A", "1"], ["A", "2"], ["3", ""]], ["column_0", "column_1"]),
])
def test_rows_in_the_table_itself_form_a_row_group_per_run(html, header_rows, data_rows,
                                                           names):
    assert rows(html) == (header_rows, data_rows, names)


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # An element that is no table part, standing between the parts, is not there for the
    # table: its rows and cells are read where they stand, in document order.
    ("<table><th>Item</th><th>Cost</th><div><tr><td>Pen</td><td>2</td></tr></div>"
     "<td>Ink</td><td>3</td></table>", *ITEMS),
    ("<table><form><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td>2</td></tr></form>"
     "<tr><td>Ink</td><td>3</td></tr></table>", *ITEMS),
    # Its cells join the implied row around it; its loose text is not read.
    ("<table><tr><th>Item</th><th>Cost</th></tr><tbody><div>note<td>Pen</td></div><td>2</td>"
     "<tr><td>Ink</td><td>3</td></tr></tbody></table>", *ITEMS),
    # In a written row its cells are that row's cells, where they stand.
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><div>note<td>2</td></div></tr>"
     "<tr><form><td>Ink</td></form><td>3</td></tr></table>", *ITEMS),
    # A section in it is a section of the table: a footer is still read last.
    ("<table><tr><th>Item</th><th>Cost</th></tr><div><tfoot><tr><td>Ink</td><td>3</td></tr>"
     "</tfoot></div><tr><td>Pen</td><td>2</td></tr></table>", *ITEMS),
    # A table between the parts, outside any cell, is another table (a browser shows it
    # apart), in a stray element or not: its rows are read where it stands, and it ends
    # an implied row.
    ("<table><tr><th>Item</th><th>Cost</th></tr><td>Pen</td><td>2</td>"
     "<div><table><tr><td>Nib</td></tr></table></div><td>Ink</td><td>3</td></table>",
     *NIB_BETWEEN),
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td>2</td></tr>"
     "<table><tr><td>Nib</td></tr></table><tr><td>Ink</td><td>3</td></tr></table>",
     *NIB_BETWEEN),
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td>2</td>"
     "<div><table><tr><td>Nib</td></tr></table></div></tr><tr><td>Ink</td><td>3</td></tr>"
     "</table>", *NIB_BETWEEN),
    # A span of the rows around it reaches past it, not into it.
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td rowspan=2>2</td></tr>"
     "<table><tr><td>Nib</td></tr></table><tr><td>Ink</td></tr></table>",
     [["Item", "Cost"]], [["Pen", "2"], ["Nib", ""], ["Ink", "2"]], ["Item", "Cost"]),
    # In a cell it is part of the cell's text, as before.
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td><div>2</div></td></tr>"
     "<tr><td>Ink</td><td><span>3</span></td></tr></table>", *ITEMS),
])
def test_stray_elements_between_the_parts_are_read_through(html, header_rows, data_rows,
                                                           names):
    assert rows(html) == (header_rows, data_rows, names)


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # lxml drops an end tag with no row open in its tree, so the cells on either side
    # stay one implied row (a browser ends the implied row there).
    ("<table><tr><th>Item</th><th>Cost</th></tr><td>Pen</td></tr><td>2</td></table>",
     [["Item", "Cost"]], [["Pen", "2"]], ["Item", "Cost"]),
    # It leaves a section started inside an open cell in that cell.
    ("<table><tr><th>Item</th></tr><tr><td>Pen<thead><tr><th>Ink</th></tr></thead></table>",
     [["Item"]], [["Pen Ink"]], ["Item"]),
    # It keeps a row written inside a stray element in a row in that row: the outer row
    # keeps all its cells, the inner row follows it.
    ("<table><tr><td>a</td><div><tr><td>b</td></tr></div><td>c</td></tr></table>",
     [], [["a", "c"], ["b", ""]], ["column_0", "column_1"]),
    # It keeps a cell written in a stray element inside an open cell in that cell.
    ("<table><td>a<div><td>b</td></div></table>", [], [["a b"]], ["column_0"]),
])
def test_broken_markup_is_read_as_lxml_repairs_it(html, header_rows, data_rows, names):
    assert rows(html) == (header_rows, data_rows, names)


@pytest.mark.parametrize("html, header_rows, data_rows, names", [
    # lxml leaves what follows an unclosed caption or colgroup inside it, up to the next
    # row or section it meets outside a stray element: rows and cells there are the
    # table's own, as a browser reads them ...
    ("<table><colgroup><form><tr><td>t1</td></tr></form></table>", [], [["t1"]], ["column_0"]),
    ("<table><caption>c<div><tr><td>a</td></tr></div></table>", [], [["a"]], ["column_0"]),
    ("<table><colgroup><col><span><tr><td>a</td></tr></span><tr><td>b</td></tr></table>",
     [], [["a"], ["b"]], ["column_0"]),
    ("<table><caption>c<td>a</td></table>", [], [["a"]], ["column_0"]),
    ("<table><caption>Prices<td>Pen</td><td>2</td></table>",
     [], [["Pen", "2"]], ["column_0", "column_1"]),
    ("<table><colgroup><col><td>Pen</td><td>2</td></table>",
     [], [["Pen", "2"]], ["column_0", "column_1"]),
    # ... a header row among them ...
    ("<table><caption>Prices<div><tr><th>Item</th><th>Cost</th></tr></div>"
     "<tr><td>Pen</td><td>2</td></tr><tr><td>Ink</td><td>3</td></tr></table>", *ITEMS),
    # ... and cells in a stray element in it, joining the implied row around them.
    ("<table><tr><th>Item</th><th>Cost</th></tr><colgroup><col><div>note<td>Pen</td></div>"
     "<td>2</td><tr><td>Ink</td><td>3</td></tr></table>", *ITEMS),
    # The caption's title is no cell, in a stray element of the caption or not.
    ("<table><caption>Prices <span>in EUR</span><div>per unit<tr><th>Item</th><th>Cost</th>"
     "</tr></div><tr><td>Pen</td><td>2</td></tr><tr><td>Ink</td><td>3</td></tr></table>",
     *ITEMS),
    # A well-formed caption and colgroup add nothing.
    ("<table><caption>Prices</caption><colgroup><col><col></colgroup>"
     "<tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td>2</td></tr>"
     "<tr><td>Ink</td><td>3</td></tr></table>", *ITEMS),
    # A table in a caption stands between the parts: its rows are read where it stands.
    ("<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><td>2</td></tr>"
     "<caption>Parts<table><tr><td>Nib</td></tr></table></caption>"
     "<tr><td>Ink</td><td>3</td></tr></table>", *NIB_BETWEEN),
])
def test_captions_and_colgroups_are_read_through(html, header_rows, data_rows, names):
    assert rows(html) == (header_rows, data_rows, names)


def test_rows_after_the_end_of_the_table_are_read():
    assert rows("<table><tr><td>x</td></tr></table><tr><td>y</td></tr>")[1] == [["x"], ["y"]]


@pytest.mark.parametrize("span, covered", [
    ("0", 3), (" 0 ", 3), ("00", 3), ("-0", 1), ("0.5", 1), ("1", 1), ("2", 2),
])
def test_rowspan_values(span, covered):
    # The cell stands in the first of the body's three rows; the footer is its own group.
    html = (f"<table><tbody><tr><td rowspan='{span}'>a</td><td>1</td></tr>"
            "<tr><td>2</td></tr><tr><td>3</td></tr></tbody>"
            "<tfoot><tr><td>f</td></tr></tfoot></table>")
    firsts = [row[0] for row in rows(html)[1]]
    assert firsts == ["a"] * covered + ["2", "3"][covered - 1:] + ["f"]


INLINE = ("b", "i", "span", "sub", "a")
BLOCKS = ("p", "div", "li")
WORDS = ("pen", "ink", "1", "0", ".5", "$", "net", "sum")


def random_cell(rng, depth):
    parts = []
    for _ in range(rng.randint(0, 4)):
        kind = rng.random() if depth < 3 else 0
        if kind < 0.35:
            parts.append(rng.choice(WORDS))
        elif kind < 0.45:
            parts.append(rng.choice([" ", "\n", "&nbsp;", "<br>", "<!-- c -->"]))
        elif kind < 0.9:
            tag = rng.choice(INLINE + BLOCKS)
            parts.append(f"<{tag}>{random_cell(rng, depth + 1)}</{tag}>")
        else:
            parts.append(random_table(rng, depth + 1))
    return "".join(parts)


def random_rows(rng, depth, count):
    return "".join(
        "<tr>" + "".join(f"<td>{random_cell(rng, depth)}</td>" for _ in range(rng.randint(0, 3)))
        + "</tr>" for _ in range(count))


def random_table(rng, depth=0):
    groups = [random_rows(rng, depth, rng.randint(0, 3)) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.5:
        groups = [f"<tbody>{g}</tbody>" for g in groups]
    if rng.random() < 0.5:
        groups.insert(rng.randint(0, len(groups)), f"<tfoot>{random_rows(rng, depth, 2)}</tfoot>")
    return "<table>" + "".join(groups) + "</table>"


def plain_text(cell):
    # The plain reading: every descendant, a blank at <br> and around a block.
    out = []

    def walk(node):
        for child in node.children:
            if isinstance(child, str):
                if type(child) is NavigableString:
                    out.append(child)
            else:
                blank = child.name == "br" or child.name in BLOCKS + (
                    "table", "tbody", "tfoot", "tr", "td")
                out.append(" " if blank else "")
                walk(child)
                out.append(" " if blank and child.name != "br" else "")

    walk(cell)
    return " ".join("".join(out).split())


def plain_rows(html):
    # find_all and each row's ancestors: rows inside a cell are not the table's own.
    found = [tr for tr in BeautifulSoup(html, "lxml").find_all("tr")
             if tr.find_parent(["td", "th"]) is None]
    in_foot = [tr.find_parent(["thead", "tbody", "tfoot", "table"]).name == "tfoot"
               for tr in found]
    ordered = ([tr for tr, foot in zip(found, in_foot) if not foot]
               + [tr for tr, foot in zip(found, in_foot) if foot])
    return padded_texts(tr.find_all("td", recursive=False) for tr in ordered)


def padded_texts(rows_of_cells):
    """The cell texts of the rows that have any, each made as long as the longest."""
    return padded([[plain_text(td) for td in cells] for cells in rows_of_cells])


def padded(texts):
    texts = [row for row in texts if any(row)]
    width = max(map(len, texts))
    return [row + [""] * (width - len(row)) for row in texts]


def test_rows_and_cell_texts_agree_with_the_plain_reading():
    rng = random.Random(21)
    for _ in range(250):
        html = "<div><section>" * rng.randint(0, 3) + random_table(rng)
        # One row with a word, so that every table has data.
        html = html.replace("<table>", "<table><tr><td>pen</td></tr>", 1)
        header, data, _ = rows(html)
        assert (header, data) == ([], plain_rows(html)), html


SEPARATORS = ("", " ", "\n", "<!-- c -->", "<span></span>")
STRAYS = ("div", "form", "span", "center")
# Never a colspan and a rowspan on one cell: where such a cell lands over a span from
# above, the reader and the plain grid below part ways (the HTML rules call it an error).
SPANS = ("", "", "", "", " rowspan=2", " rowspan=3", " rowspan=0", " colspan=2")
NESTED = "<table><tr><td>nib</td></tr></table>"


def stray(rng, inner):
    tag = rng.choice(STRAYS)
    return f"<{tag}>{inner}</{tag}>"


def random_loose_cell(rng, depth):
    return f"<td{rng.choice(SPANS)}>{random_cell(rng, depth)}</td>"


def random_loose_row(rng, depth):
    # A written row; some of its cells, a nested table or another row in a stray element.
    parts = []
    for _ in range(rng.randint(0, 3)):
        kind = rng.random()
        if kind < 0.7:
            parts.append(random_loose_cell(rng, depth))
        elif kind < 0.85:
            parts.append(stray(rng, f"note{random_loose_cell(rng, depth)}"))
        elif kind < 0.93:
            parts.append(stray(rng, NESTED))
        else:
            parts.append(stray(rng, f"<tr>{random_loose_cell(rng, depth)}</tr>"))
    return "<tr>" + "".join(parts) + "</tr>"


def random_loose_group(rng, depth, strays=2):
    # Written rows, runs of cells outside any row, stray elements holding either, and
    # tables outside any cell, in any order.
    parts = []
    for _ in range(rng.randint(0, 4)):
        kind = rng.random()
        if kind < 0.4:
            parts.append(random_loose_row(rng, depth))
        elif kind < 0.8:
            parts.append("".join(f"{random_loose_cell(rng, depth)}{rng.choice(SEPARATORS)}"
                                 for _ in range(rng.randint(1, 3))))
        elif kind < 0.92 and strays:
            parts.append(stray(rng, f"note{random_loose_group(rng, depth, strays - 1)}"))
        else:
            parts.append(stray(rng, NESTED) if rng.random() < 0.5 else NESTED)
    return "".join(parts)


def random_caption_or_colgroup(rng):
    tag, start = rng.choice((("caption", "<caption>title"), ("colgroup", "<colgroup><col>")))
    kind = rng.random()
    if kind < 0.2:
        return f"{start}</{tag}>"
    if kind < 0.4:
        return start + random_loose_cell(rng, 0)
    return start + stray(rng, f"note{random_loose_group(rng, 0, 1)}")


def random_loose_table(rng):
    groups = [random_loose_group(rng, 0) for _ in range(rng.randint(1, 3))]
    groups = [f"<tbody>{g}</tbody>" if rng.random() < 0.5 else g for g in groups]
    if rng.random() < 0.5:
        groups.insert(rng.randint(0, len(groups)), f"<tfoot>{random_loose_group(rng, 0)}</tfoot>")
    # Captions and colgroups, most of them unclosed, so that lxml leaves what follows in
    # them: rows, cells and tables in a stray element, or cells right after them.
    for _ in range(rng.randint(0, 2)):
        groups.insert(rng.randint(0, len(groups)), random_caption_or_colgroup(rng))
    # Now and then a section, or the rows between sections, in a stray element.
    groups = [stray(rng, g) if rng.random() < 0.2 else g for g in groups]
    return "<table>" + "".join(groups) + "</table>"


# A caption or colgroup is no part here: lxml leaves in one what follows it unclosed, and
# that is read as a browser reads it, as if it stood in the table.
TABLE_PARTS = ("table", "col", "thead", "tbody", "tfoot", "tr", "td", "th")
SECTIONS = ["thead", "tbody", "tfoot"]


def plain_rows_with_implied_rows(html):
    # As a browser reads the table: stray elements between its parts are taken out, what
    # they hold staying in their place. A table between the parts, outside any cell, is
    # read as a table of its own where it stands. Then each row group's children one by
    # one: a run of cells is a row, ended by a tr, a section or a table. The rows
    # standing in a table itself between two of its sections are one row group. Rows are
    # put in document order, footers last, and their spans placed on a grid.
    soup = BeautifulSoup(html, "lxml")
    table = soup.find("table")

    def in_cell(node):
        return node.find_parent(["td", "th"]) is not None

    for tag in table.find_all(True):
        if tag.name not in TABLE_PARTS and not in_cell(tag):
            tag.unwrap()
    position = {id(node): i for i, node in enumerate(soup.descendants)}
    tables = [table] + [t for t in table.find_all("table") if not in_cell(t)]
    sections = [section for section in table.find_all(SECTIONS) if not in_cell(section)]

    def group_of(node, parent):
        if parent.name != "table":
            return id(parent)
        return (id(parent), sum(position[id(section)] < position[id(node)]
                                for section in sections
                                if section.find_parent("table") is parent))

    found = []  # (in a footer, position, group, cells)
    for tr in table.find_all("tr"):
        if not in_cell(tr):
            parent = tr.find_parent(["table"] + SECTIONS)
            found.append((parent.name == "tfoot", position[id(tr)], group_of(tr, parent),
                          tr.find_all("td", recursive=False)))
    for group in tables + sections:
        run = []
        for child in list(group.children) + [None]:
            if child is not None and child.name == "td":
                run.append(child)
            elif (child is None or child.name in ["tr", "table"] + SECTIONS) and run:
                found.append((group.name == "tfoot", position[id(run[0])],
                              group_of(run[0], group), run))
                run = []
    found.sort(key=lambda row: row[:2])
    return padded(spans_on_a_grid([(group, cells) for _, _, group, cells in found]))


def spans_on_a_grid(rows_of_cells):
    """The rows' cell texts with colspan and rowspan placed; a rowspan reaches the next
    rows of its own group only, and ends with it."""
    members = collections.defaultdict(list)  # group -> its rows, in order
    for r, (group, _) in enumerate(rows_of_cells):
        members[group].append(r)
    grid = [{} for _ in rows_of_cells]
    for r, (group, cells) in enumerate(rows_of_cells):
        below = members[group][members[group].index(r):]  # this row and those after it
        column = 0
        for cell in cells:
            while column in grid[r]:
                column += 1
            colspan = int(cell.get("colspan", 1))
            rowspan = min(int(cell.get("rowspan", 1)) or len(below), len(below))
            text = plain_text(cell)
            for c in range(column, column + colspan):
                for covered in below[:rowspan]:
                    grid[covered][c] = text if c == column else ""
            column += colspan
    return [[row.get(c, "") for c in range(max(row, default=-1) + 1)] for row in grid]


def test_implied_rows_agree_with_the_plain_reading():
    rng = random.Random(27)
    for _ in range(600):
        html = "<div>" * rng.randint(0, 2) + random_loose_table(rng)
        html = html.replace("<table>", "<table><tr><td>pen</td></tr>", 1)
        header, data, _ = rows(html)
        assert (header, data) == ([], plain_rows_with_implied_rows(html)), html


def fastest(fn):
    return min(timeit.repeat(fn, number=1, repeat=3))


def test_rows_inside_deep_markup_read_in_time_linear_in_the_rows(time_limit):
    # Finding each row's table once walked every ancestor to the root: quadratic here
    # (4 to 8 times the parser's time at this size, 25 times at four times the size).
    depth = rows_count = 5000
    html = ("<div>" * depth + "<table><tr><th>Key</th><th>Value</th></tr>"
            + "<tr><td>a</td><td>1</td></tr>" * rows_count + "</table>" + "</div>" * depth)
    parser = fastest(lambda: BeautifulSoup(html, "lxml"))
    reader = fastest(lambda: rows(html))
    header, data, names = rows(html)
    assert (header, len(data), names) == ([["Key", "Value"]], rows_count, ["Key", "Value"])
    assert reader < 2 * parser, (reader, parser)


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
    # A comment is no text: what stands on either side joins, as a browser shows it.
    ("x<!-- note -->y", "xy"),
    ("caf\u00e9 &amp; cr\u00e8me", "caf\u00e9 & cr\u00e8me"),
    ("<b>net</b>&nbsp;<i>sum</i>", "net sum"),
    ("a<div>b</div>c", "a b c"),
    ("<ul><li>one</li><li>two</li></ul>", "one two"),
    ("<h3>Head</h3>text", "Head text"),
    ("x<span>\n</span>y", "x y"),
    ("co<script>var s = 1;</script>de", "code"),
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
