"""Documents and checks of the runs against a real model: three small archives and what a
user relies on in a result, with the labels checked against the model's own outline."""

import json
import re
import time

import vusk_chunker.lindrow as lindrow
import vusk_chunker.quarvel as q

import whole_runs as W
from archives import make_zip

MODEL = "SmolLM2-135M-Instruct"
CONFIG = {"provider": "openai", "model": MODEL, "use_cache": True}
PREFIX = "Document processing failed: "

# Markers are replaced by what they stand for; none may be left in a chunk's text, but for
# one the model invented for a table the archive does not hold.
LEFTOVER = re.compile(W.IMAGE_MARKER.pattern + "|" + W.PAGE_MARKER.pattern + "|"
                      + re.escape(W.IMAGE_END) + "|" + re.escape(W.IMAGE_ALONE))

PROSE = """Harbour Lighting Survey 2026

1. Purpose of the survey
The town council asked for a survey of the lighting along the old harbour. Residents had
reported dark stretches near the fish market and along the eastern pier, where the lamps
date from the nineteen sixties.

2. Method
2.1 Walking inspection
Two inspectors walked the harbour front on three evenings in October. They noted every lamp
that was broken, dimmed by dirt or hidden by trees, and measured the light on the footpath
every twenty metres.
2.2 Questionnaire
A short questionnaire went to the shops and cafes on the quay. Forty-two of the sixty
businesses answered, most of them within a week.

3. Findings
Nineteen lamps were broken and eleven more gave less than half of their rated light. The
darkest place was the slipway behind the lifeboat station, where no lamp had worked for a
year. Most businesses said that customers avoid the eastern pier after dark.

4. Recommendations
4.1 Replace the broken lamps before the winter markets begin.
4.2 Clean the remaining lamps twice a year.
4.3 Add two new lamps at the slipway and one at the steps to the ferry landing.
"""

TABLE_DOC = """Annual Report of the Rowing Club

The club had a busy season with new members, two new boats and a record regatta.

Membership
At the end of the season the club counted one hundred and twelve members. The table below
shows how the membership changed over the last three years.

[📋 Table 1]

The youth section grew fastest, thanks to the summer courses for schools.

The new boathouse
[\U0001F5BC\uFE0F Image 1]
The new boathouse seen from the river, with the slipway and the two new boats.
<\U0001F5BC\uFE0F end of image>
The boathouse was finished in May. It holds twelve boats and has a small workshop where
members repair oars and seats.

Outlook
Next year the club plans a second regatta and a rowing course for adults.
"""

TABLE_HTML = """<table>
<tr><th>Year</th><th>Adults</th><th>Youth</th></tr>
<tr><td>2024</td><td>70</td><td>18</td></tr>
<tr><td>2025</td><td>74</td><td>25</td></tr>
<tr><td>2026</td><td>79</td><td>33</td></tr>
</table>"""

PDF_DOC = """[📄 Page 1]
Field Notes on the Moorland Springs

Introduction
These notes describe six springs on the northern moor, visited in the dry summer of this
year. Each spring was visited twice, once in June and once in August.

Spring A and Spring B
Spring A lies below the old quarry and kept a steady flow in both visits. Spring B, a few
hundred metres to the east, had almost dried up by August and its pool was covered in moss.
[📄 Page 2]
Spring C and Spring D
Spring C feeds the stream that runs to the village. Its water was clear and cold. Spring D
is the highest of the six and is reached by a narrow path along the wall.

Spring E and Spring F
Both lie in the wet meadow near the shepherd's hut. Cattle had trampled the ground around
Spring F, and its water was muddy on both visits.
[📄 Page 3]
Conclusions
Four of the six springs kept flowing through the summer. The springs in the meadow need a
fence to keep the cattle away from the water.
"""

ARCHIVES = {
    "prose": ({"content.txt": PROSE}, {"file_type": "docx"}),
    "table_image": ({"content.txt": TABLE_DOC, "tables/table_1.html": TABLE_HTML,
                     "images/image_1.png": b"\x89PNG\r\n\x1a\n"}, {"file_type": "docx"}),
    "pdf_pages": ({"content.txt": PDF_DOC}, {"file_type": "pdf"}),
}


def numbers(pattern, text):
    return [int(n) for n in pattern.findall(text)]


def label_sequence(chunks, key):
    """The numbers of a label along the chunks, a repeat of the same number counted once."""
    found = []
    for chunk in chunks:
        if chunk.get(key) is not None:
            number = W.label_number(chunk[key])
            if not found or found[-1] != number:
                found.append(number)
    return found


def in_order_within(found, sequence):
    rest = iter(sequence)
    return all(n in rest for n in found)


def check_labels(chunks, outline, tables):
    """Labels against the markers of the model's outline (the text the structure stage
    read, which may differ from the document's): every table of the archive under its
    label, and each kind of label in the order of its markers."""
    for chunk in chunks:
        assert LEFTOVER.search(chunk["text"]) is None, chunk
        assert not [n for n in numbers(W.TABLE_MARKER, chunk["text"]) if n in tables], chunk
    for key in ("table_label", "image_label", "page_label"):
        prefixes = {re.sub(r"\d+\s*$", "", c[key]) for c in chunks if c.get(key) is not None}
        assert len(prefixes) <= 1, (key, prefixes)
    assert set(label_sequence(chunks, "table_label")) == set(tables)
    table_markers = [n for n in numbers(W.TABLE_MARKER, outline) if n in tables]
    assert in_order_within(label_sequence(chunks, "table_label"), table_markers)
    assert in_order_within(label_sequence(chunks, "image_label"),
                           numbers(W.IMAGE_MARKER, outline))
    assert in_order_within(label_sequence(chunks, "page_label"),
                           numbers(W.PAGE_MARKER, outline))
    # Once a page has begun, every later chunk belongs to a page.
    in_pages = False
    for chunk in chunks:
        if chunk.get("page_label") is not None:
            in_pages = True
        else:
            assert not in_pages, chunk


def check_result(result, outline, tables):
    chunks, chunk_sets = result["chunks"], result["chunk_sets"]
    W.check_chunk_invariants(chunks)
    check_labels(chunks, outline, tables)
    W.check_chunk_sets(chunks, chunk_sets, lambda text: q.estimate_tokens(text, MODEL))
    assert [s["set_index"] for s in chunk_sets] == list(range(len(chunk_sets)))
    relevant = lindrow.get_relevant_chunks(chunk_sets[0]["chunk_indices"], chunks)
    assert {c["chunk_index"] for c in relevant} >= set(chunk_sets[0]["chunk_indices"])
    sheet = lindrow.generate_cheatsheet(relevant)
    assert all(chunks[i]["text"] in sheet for i in chunk_sets[0]["chunk_indices"])


def run_process(path, server, config=None):
    """One process() run: (result, error, seconds, the answers sent meanwhile)."""
    before = len(server.answers())
    start = time.monotonic()
    try:
        result, error = q.process(path, dict(config or CONFIG)), None
    except Exception as caught:
        result, error = None, caught
    seconds = time.monotonic() - start
    answers = [a or "" for a in server.answers()[before:]]
    return result, error, seconds, answers


def check_error(error, missing_stage=None):
    """A run that fails ends in the pipeline error, and not in one of a missing stage
    (which `missing_stage`, when given, is told of instead)."""
    assert type(error) is Exception, repr(error)
    assert str(error).startswith(PREFIX), str(error)
    if missing_stage is not None and isinstance(error.__context__, NotImplementedError):
        missing_stage(str(error))
    assert not isinstance(error.__context__, NotImplementedError), str(error)


def files_under(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def describe(name, attempt, seconds, answers, result, error, content):
    """The run's line for the log: time, requests, answer sizes, outcome, words kept and
    added."""
    sizes = ", ".join(str(len(a)) for a in answers) or "none"
    if error is None:
        try:
            kept = f"{100 * W.kept_share(content, result['chunks']):.1f} %"
            added, held = W.added_words(content, result["chunks"])
            kept += f", words added {added} ({100 * added / max(held, 1):.1f} %)"
            shape = f"{len(result['chunks'])} chunks, {len(result['chunk_sets'])} sets"
        except Exception as broken:  # the checks that follow say what is wrong
            kept, shape = "?", f"unreadable ({broken!r})"
        outcome = f"result: {shape}, words kept {kept}"
    else:
        outcome = "error: " + " ".join(str(error).split())[:300]
    return (f"real model: {name} run {attempt}: {seconds:.1f} s, requests: {len(answers)}, "
            f"answer sizes (chars) {sizes}; {outcome}")


def cached_outline(cached):
    """The model's outline as the cache keeps it: the cache file that is not the JSON
    object of the table trees."""
    for data in cached.values():
        try:
            if isinstance(json.loads(data), dict):
                continue
        except ValueError:
            pass
        return data.decode("utf-8")
    return None


def run_archive_twice(name, server, tmp_path, report=lambda line: None, config=None,
                      missing_stage=None):
    """Runs process() on one of the archives twice with the cache on and checks both runs;
    returns the first run's (result, error)."""
    members, metadata = ARCHIVES[name]
    content = members["content.txt"]
    tables = {int(m.split("_")[1].split(".")[0]): m for m in members if m.startswith("tables/")}
    work = tmp_path / "docs"
    work.mkdir()
    path = make_zip(work / f"{name}.zip", members, json.dumps(metadata).encode("utf-8"))

    first, error, seconds, answers = run_process(path, server, config)
    report(describe(name, 1, seconds, answers, first, error, content))
    if error is not None:
        check_error(error, missing_stage)
    assert answers, "the first run asks the model"

    # Nothing beside the archive but the cache folder, and in it only finished files.
    others = sorted(p for p in work.iterdir() if p.name != f"{name}.zip")
    assert len(others) == 1 and others[0].is_dir(), others
    cache = others[0]
    cached = files_under(cache)
    assert len(cached) <= 2 and all(
        "/" not in n and not re.search(r"(?i)(tmp|temp|part|~)", n) for n in cached), list(cached)
    if error is None:
        outline = cached_outline(cached)
        assert outline is not None, list(cached)
        check_result(first, outline, tables)

    second, error2, seconds2, answers2 = run_process(path, server, config)
    report(describe(name, 2, seconds2, answers2, second, error2, content))
    if error2 is not None:
        check_error(error2, missing_stage)
    if error is None:
        assert error2 is None, str(error2)
        assert answers2 == [], "the second run is answered from the cache"
        assert second["chunks"] == first["chunks"]
        assert second["chunk_sets"] == first["chunk_sets"]
        assert second["total_cost"] == 0.0
        assert files_under(cache) == cached
    else:
        assert error2 is not None and str(error2) == str(error)
    assert sorted(p.name for p in work.iterdir()) == sorted([f"{name}.zip", cache.name])
    return first, error
