"""The table answer check on a large table, as a ratio to json.dumps of its records.

100 000 rows of four columns, a duplicate key every tenth row. Cases: the amounts of a
shared key added up (no conflict), sums off (the amounts then tell the rows apart: a
second column is chosen), and a key column the table lacks (flat lines).

Run: python bench/table_check.py   (prints, asserts nothing)
"""
import json
import os
import random

os.environ.setdefault("LITELLM_LOCAL_MODEL_COST_MAP", "True")

from vusk_chunker import _quarvel_stages  # noqa: E402
from timing import best_of  # noqa: E402

check = _quarvel_stages.table_check.check_table_content

ROWS = 100_000
REPEATS = 5


def table(rng):
    records = []
    for i in range(ROWS):
        # every tenth row repeats the key of the row before it
        key = records[-1]["Invoice"] if i % 10 == 9 else f"INV-{i:06d}"
        records.append({"Invoice": key, "Customer": rng.choice(["Acme", "Globex", "Initech"]),
                        "Region": rng.choice("NSEW"),
                        "Amount": f"{rng.randint(0, 999999) / 100}".replace(".", ",")})
    for i in range(9, ROWS, 10):  # a repeated row agrees with its first one but for the amount
        records[i]["Customer"] = records[i - 1]["Customer"]
        records[i]["Region"] = records[i - 1]["Region"]
    return records


def best(fn):
    return best_of(REPEATS, fn)


def main():
    records = table(random.Random(1))
    base = best(lambda: json.dumps(records))
    print(f"json.dumps of {ROWS} records: {base * 1000:.1f} ms")
    cases = [
        ("sums on, shared keys added up", "Invoice", True, ["Amount"]),
        ("sums off, second column chosen", "Invoice", False, []),
        ("no such key column, flat lines", "Id", True, ["Amount"]),
    ]
    for label, key, sums, columns in cases:
        answer = json.dumps({"key_column": key, "sum_values": sums, "sum_columns": columns})
        t = best(lambda: check(answer, records, 1))
        print(f"check_table_content, {label}: {t * 1000:.1f} ms, {t / base:.2f}x json.dumps")


if __name__ == "__main__":
    main()
