"""Table stage timings on one large table, as ratios to BeautifulSoup(html, "lxml") alone on
the same text, measured side by side in one run.

Run: python bench/tables.py   (prints, asserts nothing; needs the test extension)

The table is made here from a fixed seed: 2,000 rows of 8 columns, about 300 KB of HTML,
with a thead, inline markup, line breaks and a few spans. A case is one entry of CASES: a
label and a function that takes the shared Data and returns the callable to time; append
a case with `CASES.append((label, make))` below the existing ones.
"""
import contextlib
import io
import os
import random
import sys
import time

os.environ.setdefault("LITELLM_LOCAL_MODEL_COST_MAP", "True")
os.environ.setdefault("LITELLM_MODE", "PRODUCTION")

import pandas  # noqa: E402
from bs4 import BeautifulSoup  # noqa: E402

from vusk_chunker import _quarvel_stages  # noqa: E402

stages = _quarvel_stages.table_chunking

ROWS = 2000
COLUMNS = 8
REPEATS = 5
WORDS = ("north south east west total amount unit price stock order item group region "
         "quarter revenue cost margin plan actual").split()


def make_table(rng):
    head = "".join(f"<th>{w.title()} {i}</th>" for i, w in enumerate(rng.sample(WORDS, COLUMNS)))
    body = []
    for r in range(ROWS):
        cells = []
        for c in range(COLUMNS):
            kind = rng.random()
            if c == 0:
                text = f"Item {r:05d}"
            elif kind < 0.15:
                text = f"<b>{rng.choice(WORDS)}</b> {rng.randint(1, 999)}"
            elif kind < 0.25:
                text = f"{rng.choice(WORDS)}<br>{rng.choice(WORDS)}"
            else:
                text = f"{rng.randint(0, 99999)}.{rng.randint(0, 99):02d}"
            cells.append(f"<td>{text}</td>")
        if r % 250 == 249:  # a section line across the table now and then
            cells = [f"<td colspan='{COLUMNS}'>Subtotal {r // 250}</td>"]
        body.append("<tr>" + "".join(cells) + "</tr>\n")
    return f"<table><thead><tr>{head}</tr></thead><tbody>\n{''.join(body)}</tbody></table>"


class Data:
    """What the cases share: the HTML and, made once, its rows and records."""

    def __init__(self, html):
        self.html = html
        with quiet():
            self.rows = stages.read_table_rows(html)
            self.records = records_of(self.rows)


@contextlib.contextmanager
def quiet():
    with contextlib.redirect_stdout(io.StringIO()):
        yield


def records_of(rows):
    # html_table_to_records without its model request: the answer "plain, no header rows".
    _, data_rows, names = rows
    table = pandas.DataFrame(data_rows, columns=names)
    return stages.records_from_table(table, False, "plain", 0, 1)[0]


def rows_and_records(data):
    def run():
        records_of(stages.read_table_rows(data.html))
    return run


def best(fn):
    times = []
    for _ in range(REPEATS):
        with quiet():
            start = time.perf_counter()
            fn()
            times.append(time.perf_counter() - start)
    return min(times)


CASES = [
    ("rows and header detection", lambda d: lambda: stages.read_table_rows(d.html)),
    ("records from the rows (pandas)", lambda d: lambda: records_of(d.rows)),
    ("rows, header detection and records", rows_and_records),
]


def main():
    html = make_table(random.Random(2024))
    data = Data(html)
    print(f"table: {len(data.records)} records x {len(data.records[0])} columns, "
          f"{len(html.encode()) / 1000:.0f} KB of HTML")
    base = best(lambda: BeautifulSoup(html, "lxml"))
    print(f"BeautifulSoup(html, 'lxml') alone: {base * 1000:.1f} ms")
    for label, make in CASES:
        t = best(make(data))
        print(f"{label}: {t * 1000:.1f} ms, {t / base:.2f}x BeautifulSoup alone")
    # The answer check of large tables, against its own baseline (json.dumps of the records).
    import table_check
    table_check.main()


if __name__ == "__main__":
    sys.exit(main())
