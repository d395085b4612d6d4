"""chunk_document timings, as ratios to str.splitlines plus one re.split over the same text,
and for one line of many page markers, as ratios to one re.split of that line.

Run: python bench/structure.py   (needs the test build; prints, asserts nothing)
"""
import contextlib
import io
import os
import random
import re

os.environ.setdefault("LITELLM_LOCAL_MODEL_COST_MAP", "True")

from vusk_chunker._quarvel_stages import structure  # noqa: E402
from timing import best_of  # noqa: E402

REPEATS = 5
TABLES = 300
WORDS = ("the of and to in is that for it as with was on be by this are at from or an "
         "document chunk table section model token budget outline heading paragraph result "
         "analysis revenue quarter growth policy system value figure").split()
# The merge's marker-splitting pattern, as the run builds it.
SPLIT = "(\\[🖼️ Image \\d+\\]|<🖼️ image>|<🖼️ end of image>)"
PAGE = r"\[📄 Page (\d+)\]"


def outline(rng, n_lines):
    lines, depth, image_open = [], 0, False
    for i in range(n_lines):
        depth = max(0, min(6, depth + rng.choice([-1, 0, 0, 1])))
        pad = "    " * depth
        roll = rng.random()
        if roll < 0.01:
            lines.append(pad + f"[📋 Table {rng.randint(1, TABLES)}]")
        elif roll < 0.02 and not image_open:
            lines.append(pad + f"[🖼️ Image {i}]")
            image_open = True
        elif roll < 0.04 and image_open:
            lines.append(pad + "<🖼️ end of image>")
            image_open = False
        elif roll < 0.045:
            lines.append(pad + "<🖼️ image>")
        elif roll < 0.06:
            lines.append(pad + " ".join(rng.choice(WORDS) for _ in range(4))
                         + f" [📄 Page {i // 40 + 1}] " + rng.choice(WORDS))
        else:
            lines.append(pad + " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12))))
    return "\n".join(lines)


def trees(rng):
    out = {}
    for number in range(1, TABLES + 1):
        rows = ["```"]
        for _ in range(rng.randint(2, 6)):
            rows.append(rng.choice(WORDS))
            rows.extend(f"    {rng.choice(WORDS)}: {rng.randint(0, 999)}" for _ in range(3))
        rows.append("```")
        out[number] = "\n".join(rows)
    return out


def best(fn):
    return best_of(REPEATS, fn)


def page_line(n_markers):
    """One outline line cut by many page markers, as a PDF outline that joins its pages."""
    return "T\n    Start " + " ".join(f"[📄 Page {i}] w{i}" for i in range(1, n_markers + 1))


def page_markers():
    split = re.compile(PAGE).split
    per_marker = {}
    for n_markers in (10_000, 100_000):
        content = page_line(n_markers)

        def run():
            with contextlib.redirect_stdout(io.StringIO()):
                return structure.chunk_document(content, {}, False)

        chunks = run()
        t_run = best(run)
        t_base = best(lambda: split(content))
        per_marker[n_markers] = t_run / n_markers
        print(f"{n_markers:,} page markers on one line ({len(content):,} chars, "
              f"{len(chunks):,} chunks): chunk_document {t_run * 1e3:.1f} ms, re.split "
              f"{t_base * 1e3:.1f} ms, ratio {t_run / t_base:.1f}x, "
              f"{t_run / n_markers * 1e6:.2f} us per marker")
    print(f"time per marker, 100k / 10k: {per_marker[100_000] / per_marker[10_000]:.2f}")


def main():
    rng = random.Random(11)
    tabletrees = trees(rng)
    split = re.compile(SPLIT).split
    per_line, base_per_line = {}, {}
    for n_lines in (10_000, 100_000):
        content = outline(rng, n_lines)

        def run():
            with contextlib.redirect_stdout(io.StringIO()):
                return structure.chunk_document(content, tabletrees, False)

        def baseline():
            content.splitlines()
            split(content)

        chunks = run()
        t_run = best(run)
        t_base = best(baseline)
        per_line[n_lines] = t_run / n_lines
        base_per_line[n_lines] = t_base / n_lines
        print(f"{n_lines:,} lines ({len(content):,} chars, {len(chunks):,} chunks): "
              f"chunk_document {t_run * 1e3:.1f} ms, splitlines + re.split "
              f"{t_base * 1e3:.1f} ms, ratio {t_run / t_base:.1f}x, "
              f"{t_run / n_lines * 1e6:.2f} us per line")
    print(f"time per line, 100k / 10k: chunk_document {per_line[100_000] / per_line[10_000]:.2f}, "
          f"splitlines + re.split {base_per_line[100_000] / base_per_line[10_000]:.2f}")
    page_markers()


if __name__ == "__main__":
    main()
