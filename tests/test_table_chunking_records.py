"""html_table_to_records: the rows, the header answer and the records, against the real
litellm and the local server."""

import litellm
import pandas
import pytest

from llm_fixtures import Reply, llm_server, no_retry_backoff  # noqa: F401
from requests_helpers import CompletionRecorder, recorder  # noqa: F401
from table_chunking_helpers import chunking_params, header_answer, stages, table_html

NOTICE = "Asking the openai model gpt-4o-mini how the table's header is laid out.\n"
PROGRESS = "Read table 3 into records.\n"

ROWS = [["x1", "y1"], ["x2", "y2"], ["x3", "y3"], ["x4", "y4"], ["x5", "y5"], ["x6", "y6"],
        ["x7", "y7"]]


def records(html, *answers, params=None, **kw):
    return stages.html_table_to_records(html, 3, params or chunking_params(), **kw)


def ab_records(rows):
    return [{"a": x, "b": y} for x, y in rows]


def test_plain_table(llm_server, capsys):
    llm_server.script(header_answer())
    got, cost = records(table_html(["a", "b"], ROWS[:2]))
    assert got == ab_records(ROWS[:2])
    assert cost > 0 and type(cost) is float
    assert capsys.readouterr().out == NOTICE + PROGRESS


@pytest.mark.parametrize("rows, answer, expected", [
    # Leading rows the model counts as more header lines.
    (ROWS[:4], header_answer(count=1), ab_records(ROWS[1:4])),
    (ROWS[:4], header_answer(count=5), ab_records(ROWS[:4])),
    (ROWS[:4], header_answer(count=-1), ab_records(ROWS[:4])),
    # Promotion only for true itself.
    (ROWS[:3], header_answer(first=True), [{"x1": "x2", "y1": "y2"}, {"x1": "x3", "y1": "y3"}]),
    (ROWS[:3], header_answer(first="true"), ab_records(ROWS[:3])),
    (ROWS[:3], header_answer(first=1), ab_records(ROWS[:3])),
    # The header-row layout and the flag promote one row, not two.
    (ROWS[:4], header_answer(first=True, layout="header_row"),
     [{"x1": "x2", "y1": "y2"}, {"x1": "x3", "y1": "y3"}, {"x1": "x4", "y1": "y4"}]),
    (ROWS[:2], header_answer(layout="header_row"), [{"x1": "x2", "y1": "y2"}]),
    # Row pairs; an odd row count ends in empty cells.
    (ROWS[:6], header_answer(layout="row_pairs"),
     [{"a": f"x{i}", "b": f"y{i}", "a (2nd row)": f"x{i + 1}", "b (2nd row)": f"y{i + 1}"}
      for i in (1, 3, 5)]),
    (ROWS[:3], header_answer(layout="row_pairs"),
     [{"a": "x1", "b": "y1", "a (2nd row)": "x2", "b (2nd row)": "y2"},
      {"a": "x3", "b": "y3", "a (2nd row)": "", "b (2nd row)": ""}]),
    (ROWS[:5], header_answer(first=True, layout="row_pairs"),
     [{"x1": "x3", "y1": "y3", "x2": "x4", "y2": "y4"}, {"x1": "x5", "y1": "y5", "x2": "", "y2": ""}]),
    # One row: no layout step, so an unknown layout is no error.
    (ROWS[:1], header_answer(first=True, layout="Plain"), ab_records(ROWS[:1])),
    # An answer inside a fence, with prose around it.
    (ROWS[:2], "Here it is:\n```json\n" + header_answer(count=1) + "\n```", ab_records(ROWS[1:2])),
])
def test_header_answers(llm_server, rows, answer, expected):
    llm_server.script(answer)
    assert records(table_html(["a", "b"], rows))[0] == expected


@pytest.mark.parametrize("html", [
    "<table><thead><th>Day</th><th>High</th></thead>"
    "<tbody><tr><td>Monday</td><td>06:10</td></tr></tbody></table>",
    "<table><tr><th>Day</th><th>High</th></tr><tbody><td>Monday</td><td>06:10</td></tbody></table>",
    "<table><th>Day</th><th>High</th><tr><td>Monday</td><td>06:10</td></tr></table>",
    "<table><tr><th>Day</th><th>High</th></tr><td>Monday</td><td>06:10</td></table>",
])
def test_cells_outside_a_row_reach_the_records(llm_server, html):
    llm_server.script(header_answer())
    assert records(html)[0] == [{"Day": "Monday", "High": "06:10"}]


@pytest.mark.parametrize("html, expected", [
    # A span in the rows standing in the table ends before the tbody that follows them.
    ('<table><tr><th rowspan="2">Name</th><th>Q1</th></tr><tbody><tr><td>Ann</td><td>5</td>'
     '</tr></tbody><tr><td>Total</td><td>5</td></tr></table>',
     [{"Name": "Ann", "Q1": "5"}, {"Name": "Total", "Q1": "5"}]),
    ('<table><tr><th>Item</th></tr><tr><td rowspan="0">Pen</td></tr><tbody></tbody><tr></tr>'
     '</table>',
     [{"Item": "Pen"}]),
    # Rows and cells in stray elements between the table's parts, in document order.
    ("<table><th>Item</th><th>Cost</th><div><tr><td>Pen</td><td>2</td></tr></div>"
     "<td>Ink</td><td>3</td></table>",
     [{"Item": "Pen", "Cost": "2"}, {"Item": "Ink", "Cost": "3"}]),
    ("<table><form><tr><th>Item</th><th>Cost</th></tr><tr><td>Pen</td><div><td>2</td></div>"
     "</tr></form></table>",
     [{"Item": "Pen", "Cost": "2"}]),
    # Rows that lxml leaves inside an unclosed caption, its title left out.
    ("<table><caption>Prices<div><tr><th>Item</th><th>Cost</th></tr></div>"
     "<tr><td>Pen</td><td>2</td></tr></table>",
     [{"Item": "Pen", "Cost": "2"}]),
])
def test_row_groups_and_stray_elements_reach_the_records(llm_server, html, expected):
    llm_server.script(header_answer())
    assert records(html)[0] == expected


def test_odd_row_pairs_blank_second_half_column_is_dropped(llm_server):
    # The last pair's second row is empty; a second-half column with no text at all goes.
    llm_server.script(header_answer(layout="row_pairs"))
    html = table_html(["a", "b"], [["1", "2"], ["3", ""], ["5", "6"]])
    assert records(html)[0] == [{"a": "1", "b": "2", "a (2nd row)": "3"},
                                {"a": "5", "b": "6", "a (2nd row)": ""}]


@pytest.mark.parametrize("answer, message", [
    ("", "The model gave no answer about the table's header."),
    ("[]", "The model gave no answer about the table's header."),
    ("{}", "The model gave no answer about the table's header."),
    ("[1, 2]", "The model's answer about the table's header is not a JSON object."),
    ("The header is the first row.", "The model gave no answer about the table's header."),
    ('{"header_row_count": 0, "first_row_is_header": false}',
     "The model's answer about the table's header lacks header_row_count, first_row_is_header "
     "or table_layout."),
    (header_answer(layout="Plain"),
     "Could not reshape the table by its layout: The table layout Plain is not one of plain, "
     "row_pairs and header_row."),
    (header_answer(layout=None),
     "Could not reshape the table by its layout: The table layout None is not one of plain, "
     "row_pairs and header_row."),
    (header_answer(count="1"), "'>' not supported between instances of 'str' and 'int'"),
    (header_answer(count=2), "The table has no data rows left once the model's header rows are "
                             "removed."),
])
def test_answers_that_fail(llm_server, capsys, answer, message):
    llm_server.script(answer)
    with pytest.raises(Exception) as e:
        records(table_html(["a", "b"], ROWS[:2]))
    assert type(e.value) is Exception
    assert str(e.value) == "Could not read table 3 into records: " + message
    assert PROGRESS not in capsys.readouterr().out


def test_null_answer_fails(llm_server):
    llm_server.script(Reply(None))
    with pytest.raises(Exception) as e:
        records(table_html(["a"], [["1"]]))
    assert str(e.value) == ("Could not read table 3 into records: 'NoneType' object has no "
                            "attribute 'strip'")
    assert type(e.value.__context__) is AttributeError


def test_table_without_data_rows_makes_no_request(llm_server):
    with pytest.raises(Exception) as e:
        records("<table><tr><th>a</th><th>b</th></tr></table>")
    assert type(e.value) is Exception
    assert str(e.value) == "Could not read table 3 into records: The table has no data rows."
    assert llm_server.recorded() == []


def test_time_out_then_an_answer(llm_server, no_retry_backoff, recorder, capsys):
    # The OpenAI client makes three attempts per request; all three time out.
    llm_server.script(*[Reply("late", delay=3)] * 3, header_answer())
    got, cost = records(table_html(["a"], [["1"]]), params=chunking_params(timeout=0.2))
    assert got == [{"a": "1"}]
    assert len(recorder.calls) == 2
    assert len(llm_server.recorded()) == 4
    assert cost > 0
    assert capsys.readouterr().out == (
        NOTICE + "The header request timed out after 0.2 seconds; sending it again (attempt 2).\n"
        + NOTICE + PROGRESS)


def test_two_time_outs_fail_without_a_third_request(llm_server, no_retry_backoff, recorder,
                                                    capsys):
    llm_server.script(*[Reply("late", delay=3)] * 6)
    with pytest.raises(Exception) as e:
        records(table_html(["a"], [["1"]]), params=chunking_params(timeout="0.2"))
    assert type(e.value) is Exception
    assert isinstance(e.value.__context__, litellm.Timeout)
    assert str(e.value) == "Could not read table 3 into records: " + str(e.value.__context__)
    assert len(recorder.calls) == 2
    assert capsys.readouterr().out.count("sending it again (attempt 2).") == 1


@pytest.mark.parametrize("cost, total", [(None, 0.0), ("0.5", 0.0), (0, 0), (0.25, 0.25)])
def test_a_cost_that_is_not_a_number_counts_as_zero(llm_server, recorder, capsys, cost, total):
    llm_server.script(header_answer())
    recorder.cost = (cost,)
    got, got_cost = records(table_html(["a"], [["1"]]))
    assert got == [{"a": "1"}]
    assert got_cost == total and type(got_cost) is type(total)


@pytest.mark.parametrize("header, rows, expected", [
    # Names stripped, then repeats renamed.
    (["Name", " Name ", "Name"], [["a", "b", "c"]], [{"Name": "a", "Name_1": "b", "Name_2": "c"}]),
    # A generated name never replaces a later column: nothing is lost.
    (["A", "A", "A_1"], [["1", "2", "3"]], [{"A": "1", "A_2": "2", "A_1": "3"}]),
    # A named column without text goes; a column without a name but with text stays.
    (["Keep", "Empty", "", ""], [["1", " ", "x", "y"], ["2", "", "", ""]],
     [{"Keep": "1", "": "x", "_1": "y"}, {"Keep": "2", "": "", "_1": ""}]),
])
def test_column_names(llm_server, header, rows, expected):
    llm_server.script(header_answer())
    assert records(table_html(header, rows))[0] == expected


def test_records_are_plain_texts_in_column_order(llm_server):
    llm_server.script(header_answer())
    html = ("<table><tr><th>z</th><th>a</th></tr><tr><td>caf\u00e9 <i>noir</i></td><td>1</td></tr>"
            "</table>")
    (record,), _ = records(html)
    assert list(record.items()) == [("z", "caf\u00e9 noir"), ("a", "1")]
    assert all(type(k) is str and type(v) is str for k, v in record.items())


def test_debug_lines(llm_server, capsys):
    llm_server.script(header_answer(count=1, first=True))
    records(table_html(["a", "a"], ROWS[:4]), debug=True)
    assert capsys.readouterr().out.splitlines() == [
        "Reading the rows of table 3.",
        "Table 3: header rows: 1, data rows: 4.",
        "Table 3: built a table of rows: 4, columns: 2.",
        "Asking the openai model gpt-4o-mini how the table's header is laid out.",
        "Header answer: header_row_count=1, first_row_is_header=True, table_layout=plain.",
        "Table 3: leading rows removed: 1.",
        "Table 3: reshaping by the layout plain.",
        "Table 3: the first row becomes the column names.",
        "Table 3: columns after the header step: ['x2', 'y2'].",
        "Read table 3 into records.",
    ]


# ---- The second half on its own ------------------------------------------------------

def frame(rows, columns):
    return pandas.DataFrame(rows, columns=columns)


@pytest.mark.parametrize("cells, blank", [
    ([], True), (["", " ", "\n"], True), (["", "x"], False), ([0], False), ([None], False),
])
def test_is_blank_column(cells, blank):
    assert stages.is_blank_column(pandas.Series(cells, dtype=object)) is blank


def test_dedupe_column_names_leaves_its_argument():
    names = ["A", "A", "A_1", "B", "A"]
    assert stages.dedupe_column_names(names) == ["A", "A_2", "A_1", "B", "A_3"]
    assert names == ["A", "A", "A_1", "B", "A"]


class HashFails(str):
    """A column name whose hash fails, as a name object of a caller's own may."""

    def __hash__(self):
        raise ValueError("no hash for this name")


@pytest.mark.parametrize("names", [
    [HashFails("A"), "B"],
    ["A", "B", HashFails("C")],
    ["A", "A", HashFails("A_1")],
])
def test_a_name_whose_hash_fails_fails_with_its_own_error(names):
    with pytest.raises(ValueError) as info:
        stages.dedupe_column_names(names)
    assert type(info.value) is ValueError and str(info.value) == "no hash for this name"


def test_missing_cells_become_empty_and_cost_is_passed_on():
    table = frame([["1", None], ["2", "3"]], ["a", "b"])
    cost = object()
    got, got_cost = stages.records_from_table(table, False, "plain", cost, 4)
    assert got == [{"a": "1", "b": ""}, {"a": "2", "b": "3"}]
    assert got_cost is cost


def test_layout_failure_keeps_the_inner_error_as_context():
    with pytest.raises(Exception) as e:
        stages.records_from_table(frame([["1"], ["2"]], ["a"]), False, ["plain"], 0, 4)
    assert str(e.value) == ("Could not reshape the table by its layout: The table layout "
                            "['plain'] is not one of plain, row_pairs and header_row.")
    assert str(e.value.__context__) == ("The table layout ['plain'] is not one of plain, "
                                        "row_pairs and header_row.")


def test_a_failing_call_keeps_no_reference(llm_server):
    import sys

    html = table_html(["a"], [["1"]])
    params = chunking_params()
    llm_server.script(*["[]"] * 20)
    for _ in range(3):  # warm-up: first calls fill caches of litellm and pandas
        with pytest.raises(Exception):
            records(html, params=params)
    before = sys.getrefcount(html), sys.getrefcount(params)
    for _ in range(10):
        with pytest.raises(Exception):
            records(html, params=params)
    assert (sys.getrefcount(html), sys.getrefcount(params)) == before
