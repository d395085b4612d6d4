"""The table answer check, first step: the model's answer parsed, refused when it is no
object with the three directives, and the directives taken."""

import re

import pytest

import vusk_chunker.quarvel as quarvel
from vusk_chunker import _quarvel_stages

stages = _quarvel_stages.table_check

RECORDS = [
    {"Region": "North", "Amount": "10"},
    {"Region": "South", "Amount": "5"},
    {"Region": "North", "Amount": "2,5"},
]
SUMMED = "North\n    Amount (total): 12.5\nSouth\n    Amount (total): 5.0"
# Sums off: the amounts tell the two North rows apart, so they become the second column.
LISTED = "North / 10\n    Amount: 10\nSouth / 5\n    Amount: 5\nNorth / 2,5\n    Amount: 2,5"
FLAT = "Region: North\nAmount: 10\nRegion: South\nAmount: 5\nRegion: North\nAmount: 2,5"


def check(answer, records=RECORDS, number=4, debug=False):
    return stages.check_table_content(answer, records, number, debug=debug)


@pytest.mark.parametrize("answer, expected", [
    ('{"key_column": "Region", "sum_values": true, "sum_columns": ["Amount"]}', SUMMED),
    # the alternative name of the key column
    ('{"key": "Region", "sum_values": true, "sum_columns": ["Amount"]}', SUMMED),
    # both names: the first one is taken
    ('{"key": "Amount", "key_column": "Region", "sum_values": true, "sum_columns": ["Amount"]}',
     SUMMED),
    # sums off with no columns: only the presence of both entries is asked for
    ('{"key_column": "Region", "sum_values": false, "sum_columns": []}', LISTED),
    # only the truth of the switch counts
    ('{"key_column": "Region", "sum_values": 0, "sum_columns": ["Amount"]}', LISTED),
    ('{"key_column": "Region", "sum_values": "yes", "sum_columns": ["Amount"]}', SUMMED),
    # fenced, single-quoted, Python's own True and False, prose around it
    ('```json\n{"key_column": "Region", "sum_values": true, "sum_columns": ["Amount"]}\n```',
     SUMMED),
    ("{'key_column': 'Region', 'sum_values': True, 'sum_columns': ['Amount']}", SUMMED),
    ("{'key_column': 'Region', 'sum_values': False, 'sum_columns': []}", LISTED),
    ('Here it is: {"key_column": "Region", "sum_values": true, "sum_columns": ["Amount"]}.',
     SUMMED),
    # other entries are not read
    ('{"key_column": "Region", "sum_values": true, "sum_columns": ["Amount"], "note": [1]}',
     SUMMED),
    # a key column that is no column of the first record is no refusal: flat lines
    ('{"key_column": "Country", "sum_values": true, "sum_columns": ["Amount"]}', FLAT),
])
def test_accepted_answers(answer, expected):
    assert check(answer) == expected


EXPECTED = ('(expected one JSON object with "key_column", "sum_values" and "sum_columns")')
EMPTY = "The model's answer about the table is empty."
NOT_AN_OBJECT = "The model's answer about the table is not a JSON object."
NO_KEY = "The model's answer about the table names no key column."
NO_SUMS = "The model's answer about the table does not say which columns to add up."


@pytest.mark.parametrize("answer, inner", [
    ("", EMPTY),
    ("  \n ", EMPTY),
    ("{}", EMPTY),
    ("[]", EMPTY),
    ("0", EMPTY),
    ("false", EMPTY),
    ("null", EMPTY),
    ('""', EMPTY),
    ("no JSON at all", EMPTY),
    ('[{"key_column": "Region"}]', NOT_AN_OBJECT),
    ("[Region, Amount]", NOT_AN_OBJECT),
    ('"Region"', NOT_AN_OBJECT),
    ("7", NOT_AN_OBJECT),
    ('{"sum_values": true, "sum_columns": ["Amount"]}', NO_KEY),
    ('{"Key": "Region", "sum_values": true, "sum_columns": []}', NO_KEY),
    ('{"key_column": "Region", "sum_values": true}', NO_SUMS),
    ('{"key": "Region", "sum_columns": ["Amount"]}', NO_SUMS),
    ('{"key_column": "Region"}', NO_SUMS),
])
def test_refusals(answer, inner):
    with pytest.raises(Exception) as e:
        check(answer)
    assert type(e.value) is Exception
    assert str(e.value) == (
        "Could not read the model's directives for a large table: " + inner + " " + EXPECTED)
    refusal = e.value.__context__
    assert type(refusal) is Exception and str(refusal) == inner


def test_one_refusal_message_in_full():
    with pytest.raises(Exception) as e:
        check("{}")
    assert str(e.value) == (
        "Could not read the model's directives for a large table: The model's answer about "
        'the table is empty. (expected one JSON object with "key_column", "sum_values" and '
        '"sum_columns")')


class FailingRe:
    """The real re module, but its `sub` fails."""

    def __init__(self, error):
        self._re, self._error = re, error

    def __getattr__(self, name):
        if name == "sub":
            def fail(*args, **kwargs):
                raise self._error
            return fail
        return getattr(self._re, name)


FENCED = '```\n{"key_column": "Region", "sum_values": true, "sum_columns": []}\n```'


def test_a_parser_failure_is_wrapped(monkeypatch):
    monkeypatch.setattr(quarvel, "_re", FailingRe(ValueError("boom")))
    with pytest.raises(Exception) as e:
        check(FENCED)
    assert type(e.value) is Exception
    assert str(e.value) == (
        "Could not read the model's directives for a large table: Could not remove the code "
        "fence of the model answer: boom " + EXPECTED)


def test_an_interrupt_is_not_wrapped(monkeypatch):
    monkeypatch.setattr(quarvel, "_re", FailingRe(KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        check(FENCED)


def test_an_answer_that_is_not_a_text_is_wrapped():
    with pytest.raises(Exception) as e:
        check(None)
    assert type(e.value) is Exception
    assert str(e.value) == ("Could not read the model's directives for a large table: "
                            "'NoneType' object has no attribute 'strip' " + EXPECTED)
    assert type(e.value.__context__) is AttributeError


def test_errors_after_the_answer_are_not_wrapped():
    answer = '{"key_column": "Region", "sum_values": false, "sum_columns": []}'
    with pytest.raises(TypeError):
        check(answer, records=[None, {"Region": "North"}])
    with pytest.raises(AttributeError):
        check(answer, records=[{"Region": "North"}, None])


ANSWER = '{"key_column": "Region", "sum_values": true, "sum_columns": ["Amount"]}'


def test_debug_lines(capsys):
    assert check(ANSWER, debug=True) == SUMMED
    assert capsys.readouterr().out.splitlines() == [
        "Checking the model's directives for table 4.",
        "Key column Region, sums True, sum columns ['Amount'].",
        "Looking for the key column Region in the first record.",
        "Collecting the key values of table 4.",
        "Records of table 4 that share a key value disagree: False.",
        "Grouping the records of table 4 by key value.",
        "Grouped the records of table 4.",
    ]
    assert check(ANSWER) == SUMMED
    assert capsys.readouterr().out == ""


def test_debug_lines_of_a_conflict_and_of_the_flat_listing(capsys):
    records = [{"Id": "1", "Name": "a"}, {"Id": "1", "Name": "b"}, {"Id": "2", "Name": "c"}]
    check('{"key_column": "Id", "sum_values": false, "sum_columns": []}', records, 9, True)
    lines = capsys.readouterr().out.splitlines()
    assert lines[4:] == [
        "Records of table 9 that share a key value disagree: True.",
        "The key column alone does not tell the records apart; choosing a second column.",
        "Second column: Name.",
        "Grouping the records of table 9 by key value and second column.",
        "Grouped the records of table 9.",
    ]
    check('{"key_column": "Id", "sum_values": false, "sum_columns": []}', records[2:], 9, True)
    assert capsys.readouterr().out.splitlines()[4] == (
        "Every record of table 9 has a key value of its own.")
    check('{"key_column": "Nr", "sum_values": false, "sum_columns": []}', records, 9, True)
    assert capsys.readouterr().out.splitlines()[2:] == [
        "Looking for the key column Nr in the first record.",
        "The key column is not a column of the table; every field becomes a line of its own.",
    ]


def test_debug_prints_through_the_module(monkeypatch):
    printed = []
    monkeypatch.setattr(quarvel, "_print", lambda *args: printed.append(args))
    check(ANSWER, debug=True)
    assert printed[0] == ("Checking the model's directives for table 4.",)
