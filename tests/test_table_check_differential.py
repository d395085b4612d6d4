"""The one-pass table answer check against the step-by-step model of it, on random
tables: shared keys, conflicts, missing cells, amounts that do and do not add up."""

import json
import random

import pytest

from vusk_chunker import _quarvel_stages
import table_check_model as model

stages = _quarvel_stages.table_check

COLUMNS = ["Key", "Name", "Qty", "Price", "Note", ""]
CELLS = {
    "Key": ["A", "B", "C", "a", "A ", "", "```", "Table tree:", "A / x", "(no key value)"],
    "Name": ["x", "y", "X", "", "x "],
    "Qty": ["1", "2", "0,5", "1e-3", "-4", "", "n/a", "1.234,5", "0.1", "0.2"],
    "Price": ["10", "2.50", "3,75", "", "inf", "7"],
    "Note": ["", "p", "q"],
    "": ["", "z"],
}


def random_table(rng):
    columns = [c for c in COLUMNS if rng.random() < 0.8] or ["Key"]
    rng.shuffle(columns)
    records = []
    for _ in range(rng.randint(0, 12)):
        record = {}
        for column in columns:
            if rng.random() < 0.9:
                record[column] = rng.choice(CELLS[column])
        records.append(record)
    return records


def random_answer(rng):
    key = rng.choice(["Key", "Key", "Key", "Name", "Missing", 3, None])
    sums = rng.choice([True, True, False, 1, 0, "yes"])
    columns = rng.choice([
        ["Qty"], ["Price", "Qty"], ["Qty", "Qty"], ["Qty", "Price", "Qty", "Price"], [],
        "Price", ["Missing"], 5, None,
        ["Qty", 7, ["Price"]],
    ])
    name = rng.choice(["key_column", "key"])
    return {name: key, "sum_values": sums, "sum_columns": columns}


@pytest.mark.parametrize("seed", range(40))
def test_random_tables(seed):
    rng = random.Random(seed)
    for _ in range(50):
        records = random_table(rng)
        answer = random_answer(rng)
        got = stages.check_table_content(json.dumps(answer), records, seed)
        assert got == model.tree_text(answer, records), (answer, records)


def test_a_large_table_with_shared_keys():
    rng = random.Random(7)
    records = [{"Id": str(i - i % 10 // 9), "Region": rng.choice("NSEW"),
                "Amount": f"{rng.randint(0, 9999) / 100}"} for i in range(3000)]
    for answer in [{"key_column": "Id", "sum_values": True, "sum_columns": ["Amount"]},
                   {"key_column": "Id", "sum_values": False, "sum_columns": []}]:
        got = stages.check_table_content(json.dumps(answer), records, 1)
        assert got == model.tree_text(answer, records)


def test_debug_mode_changes_no_result(capsys):
    rng = random.Random(99)
    for _ in range(200):
        records, answer = random_table(rng), json.dumps(random_answer(rng))
        quiet = stages.check_table_content(answer, records, 2)
        assert capsys.readouterr().out == ""
        assert stages.check_table_content(answer, records, 2, debug=True) == quiet
        assert capsys.readouterr().out != ""
