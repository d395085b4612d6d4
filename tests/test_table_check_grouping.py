"""The table answer check: rows grouped under their key values, shared key values and
their conflicts, the second column, and the headings of the groups."""

import json

import pytest

from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.table_check


def answer(key="Region", sums=True, columns=("Amount",)):
    return json.dumps({"key_column": key, "sum_values": sums, "sum_columns": list(columns)})


def tree(records, **directives):
    return stages.check_table_content(answer(**directives), records, 1)


def rows(header, *lines):
    return [dict(zip(header, line)) for line in lines]


SALES = rows(
    ("Region", "Manager", "Amount"),
    ("North", "Ann", "100"),
    ("South", "Bob", "250,5"),
    ("North", "Ann", "50"),
    ("East", "Cy", "75"),
    ("West", "Di", "20"),
)


@pytest.mark.parametrize("directives, expected", [
    # sums on: the duplicate key's amounts are added up under one heading
    ({}, "North\n    Manager: Ann\n    Manager: Ann\n    Amount (total): 150.0\n"
         "South\n    Manager: Bob\n    Amount (total): 250.5\n"
         "East\n    Manager: Cy\n    Amount (total): 75.0\n"
         "West\n    Manager: Di\n    Amount (total): 20.0"),
    # sums off: the two North rows differ in Amount, which becomes the second column
    # (five distinct pairs against Manager's four)
    ({"sums": False}, "North / 100\n    Manager: Ann\n    Amount: 100\n"
                      "South / 250,5\n    Manager: Bob\n    Amount: 250,5\n"
                      "North / 50\n    Manager: Ann\n    Amount: 50\n"
                      "East / 75\n    Manager: Cy\n    Amount: 75\n"
                      "West / 20\n    Manager: Di\n    Amount: 20"),
    # a key column the table does not have: every field a flat line
    ({"key": "Country"}, "Region: North\nManager: Ann\nAmount: 100\n"
                         "Region: South\nManager: Bob\nAmount: 250,5\n"
                         "Region: North\nManager: Ann\nAmount: 50\n"
                         "Region: East\nManager: Cy\nAmount: 75\n"
                         "Region: West\nManager: Di\nAmount: 20"),
])
def test_five_row_table(directives, expected):
    assert tree(SALES, **directives) == expected


@pytest.mark.parametrize("records, expected", [
    # distinct keys; groups in the order of their first rows
    (rows(("K", "V"), ("A", "1"), ("B", "2"), ("A", "1")),
     "A\n    V: 1\n    V: 1\nB\n    V: 2"),
    # an empty cell beside a value is no conflict
    (rows(("K", "V"), ("A", "x"), ("A", "")), "A\n    V: x\n    V: "),
    # a row without the column is left out of the comparison
    ([{"K": "A", "V": "x", "W": "p"}, {"K": "A", "W": "p"}], "A\n    V: x\n    W: p\n    W: p"),
    # a column the first row lacks is never compared
    ([{"K": "A"}, {"K": "A", "V": "x"}, {"K": "A", "V": "y"}], "A\n    V: x\n    V: y"),
    # letter case and a trailing blank make different values: conflict
    (rows(("K", "V"), ("A", "x"), ("A", "X")), "A / x\n    V: x\nA / X\n    V: X"),
    (rows(("K", "V"), ("A", "x"), ("A", "x ")), "A / x\n    V: x\nA / x \n    V: x "),
    # keys that differ in case or blanks are different keys
    (rows(("K", "V"), ("A", "x"), ("a", "y"), (" A", "z")),
     "A\n    V: x\na\n    V: y\n A\n    V: z"),
])
def test_shared_keys_and_conflicts(records, expected):
    assert tree(records, key="K", sums=False, columns=()) == expected


@pytest.mark.parametrize("records, expected", [
    # the first candidate has 3 distinct pairs, the second 2
    (rows(("K", "S", "T"), ("A", "x", "p"), ("A", "y", "p"), ("B", "x", "q")),
     "A / x\n    S: x\n    T: p\nA / y\n    S: y\n    T: p\nB / x\n    S: x\n    T: q"),
    # equal counts: the earlier column wins, and the two B rows stay together
    (rows(("K", "S", "T"), ("A", "x", "p"), ("A", "y", "p"), ("B", "x", "q"), ("B", "x", "r")),
     "A / x\n    S: x\n    T: p\nA / y\n    S: y\n    T: p\n"
     "B / x\n    S: x\n    T: q\n    S: x\n    T: r"),
    # a row with an empty second-column cell keeps its bare key, apart from "A / x"
    (rows(("K", "S"), ("A", "x"), ("A", "y"), ("A", "")),
     "A / x\n    S: x\nA / y\n    S: y\nA\n    S: "),
    # a bare key that reads like a joined label falls into that group
    (rows(("K", "S"), ("A", "x"), ("A", "y"), ("A / x", "")),
     "A / x\n    S: x\n    S: \nA / y\n    S: y"),
])
def test_second_column(records, expected):
    assert tree(records, key="K", sums=False, columns=()) == expected


def test_a_second_column_named_by_the_empty_text_is_none():
    records = rows(("K", ""), ("A", "x"), ("A", "y"))
    assert tree(records, key="K", sums=False, columns=()) == "A\n    : x\n    : y"


# ---- Rows without the key column share one placeholder ------------------------------------

def test_rows_without_the_key_column():
    records = [{"K": "A", "V": "1"}, {"V": "2"}, {"K": "B", "V": "3"}, {"V": "2"}]
    assert tree(records, key="K", sums=False, columns=()) == (
        "A\n    V: 1\n(no key value)\n    V: 2\n    V: 2\nB\n    V: 3")


def test_rows_without_the_key_column_are_compared_with_each_other():
    # the two rows without a key share the placeholder, so their V values conflict
    records = [{"K": "A", "V": "1"}, {"V": "2"}, {"V": "3"}]
    assert tree(records, key="K", sums=False, columns=()) == (
        "A / 1\n    V: 1\n(no key value) / 2\n    V: 2\n(no key value) / 3\n    V: 3")


def test_a_single_row_without_the_key_column():
    records = [{"K": "A", "V": "1"}, {"V": "1"}]
    assert tree(records, key="K", sums=False, columns=()) == (
        "A\n    V: 1\n(no key value)\n    V: 1")


def test_a_key_column_only_later_rows_have_gives_flat_lines():
    records = [{"V": "1"}, {"K": "A", "V": "2"}]
    assert tree(records, key="K") == "V: 1\nK: A\nV: 2"


# ---- Summed columns neither conflict nor become the second column -------------------------

def test_amounts_of_one_key_are_added_up():
    records = rows(("Id", "Item", "Qty", "Price"),
                   ("7", "Nuts", "1", "2,50"), ("7", "Nuts", "2", "5"), ("8", "Bolts", "3", "1"))
    assert tree(records, key="Id", columns=("Qty", "Price")) == (
        "7\n    Item: Nuts\n    Item: Nuts\n    Qty (total): 3.0\n    Price (total): 7.5\n"
        "8\n    Item: Bolts\n    Qty (total): 3.0\n    Price (total): 1.0")


def test_a_real_conflict_still_splits_summed_rows():
    records = rows(("Id", "Item", "Qty"), ("7", "Nuts", "1"), ("7", "Bolts", "2"))
    assert tree(records, key="Id", columns=("Qty",)) == (
        "7 / Nuts\n    Item: Nuts\n    Qty (total): 1.0\n"
        "7 / Bolts\n    Item: Bolts\n    Qty (total): 2.0")


def test_with_sums_off_the_named_columns_count_again():
    records = rows(("Id", "Qty"), ("7", "1"), ("7", "2"))
    assert tree(records, key="Id", sums=False, columns=("Qty",)) == (
        "7 / 1\n    Qty: 1\n7 / 2\n    Qty: 2")


# ---- Headings the tree parser would skip ---------------------------------------------------

@pytest.mark.parametrize("key, heading", [
    ("", 'Region: ""'),
    ("   ", 'Region: "   "'),
    ("```", 'Region: "```"'),
    ("  ```\t", 'Region: "  ```\t"'),
    ("Table tree:", 'Region: "Table tree:"'),
    (" Table tree: ", 'Region: " Table tree: "'),
    # only whole lines are skipped
    ("```json", "```json"),
    ("Table tree: A", "Table tree: A"),
])
def test_a_heading_is_never_a_skipped_line(key, heading):
    records = [{"Region": "North", "Amount": "1"}, {"Region": key, "Amount": "2"}]
    assert tree(records).split("\n") == [
        "North", "    Amount (total): 1.0", heading, "    Amount (total): 2.0"]


# ---- Odd shapes of the directives ------------------------------------------------------------

NAMED = "North\n    Note: a\n    Note: a\n    Amount (total): 3.0"
# No column to add up: the amounts tell the rows apart and become the second column.
UNNAMED = "North / 1\n    Amount: 1\n    Note: a\nNorth / 2\n    Amount: 2\n    Note: a"


@pytest.mark.parametrize("columns, expected", [
    # a text is that one column
    ('"Amount"', NAMED),
    # anything else that is no list is no column
    ("5", UNNAMED),
    ("null", UNNAMED),
    ("true", UNNAMED),
    ('{"Amount": 1}', UNNAMED),
    # list entries that are no text name no column
    ('[["Amount"], 3, null, "Amount"]', NAMED),
    ('[["Amount"]]', UNNAMED),
])
def test_odd_sum_columns(columns, expected):
    records = rows(("Region", "Amount", "Note"), ("North", "1", "a"), ("North", "2", "a"))
    text = '{"key_column": "Region", "sum_values": true, "sum_columns": %s}' % columns
    assert stages.check_table_content(text, records, 1) == expected


@pytest.mark.parametrize("key", ["5", "null", "true", '["Region"]', '{"a": 1}'])
def test_a_key_column_that_is_no_text_gives_flat_lines(key):
    records = rows(("Region", "Amount"), ("North", "1"))
    text = '{"key_column": %s, "sum_values": true, "sum_columns": ["Amount"]}' % key
    assert stages.check_table_content(text, records, 1) == "Region: North\nAmount: 1"


def test_no_rows_give_the_empty_tree():
    assert tree([]) == ""
    assert tree([], key="Other") == ""


def test_rows_in_a_tuple_or_generator():
    records = rows(("Region", "Amount"), ("North", "1"), ("North", "2"))
    expected = "North\n    Amount (total): 3.0"
    assert tree(tuple(records)) == expected
    assert tree(r for r in records) == expected


def test_the_records_are_left_as_they_were():
    records = rows(("Region", "Amount"), ("North", "1,5"), ("North", "2"))
    before = json.dumps(records)
    tree(records)
    assert json.dumps(records) == before


@pytest.mark.parametrize("directives", [{}, {"sums": False}, {"key": "Other"}])
def test_no_references_are_kept(directives):
    import sys
    records = rows(("Region", "Amount"), ("North", "1"), ("North", "x"), ("South", "2"))
    before = [sys.getrefcount(records)] + [sys.getrefcount(r) for r in records]
    for _ in range(3):
        tree(records, **directives)
    with pytest.raises(AttributeError):
        tree(records + [None], **directives)
    after = [sys.getrefcount(records)] + [sys.getrefcount(r) for r in records]
    assert after == before
