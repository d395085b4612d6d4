"""Whole `process` runs whose model answers have the shapes real models give: empty,
fenced, cut short, repeated, other indentation, invented or lost markers, prose, a
megabyte, and prose or Python literals where JSON is asked for. Each run ends in a sound
result or in the pipeline error with a message a user can act on, and leaves no file in
the temporary directory or the cache folder but the cache files themselves."""
import json
import os

import pytest

import vusk_chunker.quarvel as q
from archives import make_zip, tmp  # noqa: F401
from llm_fixtures import Reply, llm_server  # noqa: F401
import whole_runs as W

MODEL = "gpt-4o-mini"
# A short time-out: a run that waits for something fails the test instead of hanging it.
CONFIG = {"provider": "openai", "model": MODEL, "timeout": 5}
TABLES = {1: W.SMALL_TABLE, 2: W.ROW_HEADER_TABLE, 3: W.large_table()}
DOCUMENTS = {"prose": (W.PROSE, {}), "three tables": (W.tables_document(), TABLES)}
SHARE_NOTICE = "share of the document's words"
ADDED_NOTICE = "the model's outline added text"


def count(text):
    return q.estimate_tokens(text, MODEL)


def archive(folder, name, document):
    content, tables = DOCUMENTS[document]
    members = {"content.txt": content}
    members.update({f"tables/table_{n}.html": html for n, html in tables.items()})
    return make_zip(folder / name, members, json.dumps({"file_type": "docx"}).encode())


def request_kind(body):
    system = body["messages"][0]["content"]
    if system.startswith("You turn the text"):
        return "text"
    if system.startswith("You look at the first rows of a table"):
        return "header"
    if system.startswith("You tell how the rows of a table are to be grouped"):
        return "sample"
    return "table"


def on(kind, change):
    """The careful model, whose answers to requests of one kind go through change()."""
    def respond(body):
        answer = W.careful_answer(body)
        return change(answer) if request_kind(body) == kind else answer
    return respond


def kept_words(content, chunks):
    """(kept, total): the document's words outside the markers, as a multiset, and how
    many of them the chunks hold."""
    have = {}
    for w in W.words("\n".join(c["text"] for c in chunks)):
        have[w] = have.get(w, 0) + 1
    wanted, kept = W.words(content), 0
    for w in wanted:
        if have.get(w, 0):
            have[w] -= 1
            kept += 1
    return kept, len(wanted)


def run(path, capsys, **config):
    """process() on the archive: (result or the error raised, printed lines)."""
    try:
        outcome = q.process(path, dict(CONFIG, **config))
    except Exception as error:  # noqa: BLE001  (every error is looked at by the caller)
        outcome = error
    return outcome, capsys.readouterr().out.splitlines()


def failure(outcome):
    assert isinstance(outcome, BaseException), "the run succeeded"
    assert type(outcome) is Exception, repr(outcome)
    return str(outcome)


def check_sound(document, outcome, out):
    """The invariants a user relies on; returns the chunks."""
    assert not isinstance(outcome, BaseException), repr(outcome)
    content, tables = DOCUMENTS[document]
    chunks = outcome["chunks"]
    W.check_chunk_invariants(chunks)
    W.check_chunk_sets(chunks, outcome["chunk_sets"], count)
    for n, html in tables.items():
        rows = [c for c in chunks if c.get("table_label") == f"table_{n}"]
        assert rows, f"table {n} has no chunks"
        _, cells = W._html_rows(html)
        have = {w for c in rows for w in W.words(c["text"])}
        assert {w for row in cells for cell in row for w in W.words(cell)} <= have, n
    # The share notice, exactly when the chunks lost words of the document.
    kept, total = kept_words(content, chunks)
    notices = [line for line in out if SHARE_NOTICE in line]
    if kept < total:
        share = f"{kept * 1000 // total // 10}.{kept * 1000 // total % 10}"
        assert notices == [
            f"The share of the document's words (outside the markers) that the chunks keep "
            f"is {share} % ({kept} of {total}): the model's outline left text out."]
    else:
        assert notices == []
    # The added-words notice, exactly when the chunks outside tables hold words the
    # document does not.
    added, words = W.added_words(content, chunks)
    notices = [line for line in out if ADDED_NOTICE in line]
    if added:
        share = f"{added * 1000 // words // 10}.{added * 1000 // words % 10}"
        assert notices == [
            f"The chunks hold {added} words that the document's text does not ({share} % of "
            f"those chunks' words): the model's outline added text."]
    else:
        assert notices == []
    return chunks


# ---- What a model answers to the text request -----------------------------------------------

def halved(answer):
    lines = answer.splitlines()
    return "\n".join(lines[:len(lines) // 2])


def repeated(answer):
    return "\n".join(line for line in answer.splitlines() for _ in range(2))


def without_table_2(answer):
    return "\n".join(line for line in answer.splitlines() if W.table_marker(2) not in line)


def summary(answer):
    return ("Here is a summary of the document: it is about "
            + " ".join(W.words(answer)[:30]) + ".")


def megabyte_of_lines(answer):
    return answer + "\n" + "    a filler line of the answer\n" * 35000


def megabyte_line(answer):
    return answer + "\n    " + "filler words " * 80000


TEXT_SHAPES = {
    "empty": lambda a: "",
    "fenced": lambda a: "```text\n" + a + "\n```",
    "halved": halved,
    "repeated lines": repeated,
    "tabs": lambda a: a.replace("    ", "\t"),
    "arrows": lambda a: a.replace("    ", "→"),
    "an invented table": lambda a: a + "\n    " + W.table_marker(7),
    "a lost table marker": without_table_2,
    "prose": summary,
    "a megabyte of lines": megabyte_of_lines,
    "a megabyte line": megabyte_line,
    "no content": lambda a: Reply(None),
}

EMPTY = "Document processing failed: The outline of the document text is empty."
NO_TEXT = ("Document processing failed: The text request failed: 'NoneType' object has no "
           "attribute 'replace'")
INVENTED = ("Document processing failed: The outline of the document text holds markers of "
            "tables the document does not have: 7.")
LOST = ("Document processing failed: The outline of the document text lost the markers of "
        "these tables: {}. Without them their table trees would be dropped.")
TOO_LONG = ("Document processing failed: Chunk set assembly failed: Chunk set {} (chunks 0 to "
            "{}) is estimated at {} tokens, above the limit of 7000 tokens")

# (shape, document): the exact error, or None for a sound result, and whether the model
# is asked for nothing but the outline.
TEXT_CASES = {
    ("empty", "prose"): (EMPTY, True),
    ("empty", "three tables"): (EMPTY, True),
    ("no content", "three tables"): (NO_TEXT, True),
    ("fenced", "prose"): (None, True),
    ("fenced", "three tables"): (None, False),
    ("halved", "prose"): (None, True),
    ("halved", "three tables"): (LOST.format("2, 3"), True),
    ("repeated lines", "prose"): (None, True),
    ("repeated lines", "three tables"): (None, False),
    ("tabs", "three tables"): (None, False),
    ("arrows", "three tables"): (None, False),
    ("an invented table", "prose"): (INVENTED, True),
    ("an invented table", "three tables"): (INVENTED, True),
    ("a lost table marker", "three tables"): (LOST.format("2"), True),
    ("prose", "prose"): (None, True),
    ("prose", "three tables"): (LOST.format("1, 2, 3"), True),
    ("a megabyte of lines", "prose"): (None, True),
    ("a megabyte of lines", "three tables"): (None, False),
    # Set 13: the sections' headings head their paragraphs (they used to be their
    # siblings, and this was set 16).
    ("a megabyte line", "prose"): (TOO_LONG.format(13, 20, 160010), True),
}


@pytest.mark.parametrize("shape,document", list(TEXT_CASES),
                         ids=[" / ".join(case) for case in TEXT_CASES])
def test_text_answers(shape, document, llm_server, tmp, tmp_path, capsys):
    expected, text_only = TEXT_CASES[shape, document]
    llm_server.respond_with(on("text", TEXT_SHAPES[shape]))
    outcome, out = run(archive(tmp_path, "document.zip", document), capsys)
    if expected is None:
        check_sound(document, outcome, out)
    else:
        assert failure(outcome) == expected
    # A refused outline is refused before any table request is paid for.
    kinds = [request_kind(r["body"]) for r in llm_server.requests]
    assert kinds[0] == "text" and (len(kinds) == 1) == text_only, kinds


def careful_chunks(llm_server, folder, document, capsys):
    llm_server.respond_with(W.careful_answer)
    outcome, _ = run(archive(folder, "careful.zip", document), capsys)
    return outcome["chunks"]


@pytest.mark.parametrize("shape", ["tabs", "arrows"])
def test_tabs_and_arrows_indent_as_four_spaces(shape, llm_server, tmp, tmp_path, capsys):
    careful = careful_chunks(llm_server, tmp_path, "three tables", capsys)
    llm_server.respond_with(on("text", TEXT_SHAPES[shape]))
    outcome, _ = run(archive(tmp_path, "document.zip", "three tables"), capsys)
    assert outcome["chunks"] == careful


def looping(answer):
    """A small model's loop: the table markers over and over after the outline."""
    return answer + "".join(f"\n    {W.table_marker(n)}" for _ in range(2000) for n in (1, 2, 3))


@pytest.mark.parametrize("shape", [repeated, looping], ids=["twice", "2,000 times"])
def test_a_repeated_table_marker_stands_once(shape, llm_server, tmp, tmp_path, capsys):
    careful = careful_chunks(llm_server, tmp_path, "three tables", capsys)
    llm_server.respond_with(on("text", shape))
    outcome, out = run(archive(tmp_path, "document.zip", "three tables"), capsys)
    check_sound("three tables", outcome, out)
    rows = [(c["text"], c["table_label"]) for c in outcome["chunks"] if "table_label" in c]
    assert rows == [(c["text"], c["table_label"]) for c in careful if "table_label" in c]
    assert [line for line in out if "repeats the marker" in line] == [
        f"The outline repeats the marker of table {n}; the table stands at its first marker "
        f"only." for n in (1, 2, 3)]


def test_a_halved_outline_is_noticed(llm_server, tmp, tmp_path, capsys):
    llm_server.respond_with(on("text", halved))
    outcome, out = run(archive(tmp_path, "document.zip", "prose"), capsys)
    check_sound("prose", outcome, out)
    assert [line for line in out if SHARE_NOTICE in line] == [
        "The share of the document's words (outside the markers) that the chunks keep is "
        "51.8 % (97 of 187): the model's outline left text out."]


PARAGRAPH = ("        The harbour master thanks the crews of the pilot boats for their work during "
             "the storms.")


def with_a_paragraph(answer):
    lines = answer.splitlines()
    return "\n".join(lines[:4] + [PARAGRAPH] + lines[4:])


def with_the_summary_twice(answer):
    lines = answer.splitlines()
    summary = lines[1:lines.index("    Operations")]
    return "\n".join(lines + summary)


@pytest.mark.parametrize("change,notices", [
    (with_a_paragraph, [
        "The chunks hold 16 words that the document's text does not (7.8 % of those chunks' "
        "words): the model's outline added text."]),
    (with_the_summary_twice, [
        "The chunks hold 57 words that the document's text does not (23.3 % of those chunks' "
        "words): the model's outline added text."]),
    (lambda answer: answer, []),
], ids=["an added paragraph", "a repeated section", "nothing added"])
def test_added_text_is_noticed(change, notices, llm_server, tmp, tmp_path, capsys):
    llm_server.respond_with(on("text", change))
    outcome, out = run(archive(tmp_path, "document.zip", "prose"), capsys)
    check_sound("prose", outcome, out)
    assert [line for line in out if ADDED_NOTICE in line or SHARE_NOTICE in line] == notices


# ---- What a model answers to the table requests ---------------------------------------------

HEADER_LITERAL = "{'header_row_count': 0, 'first_row_is_header': False, 'table_layout': 'plain'}"
SAMPLE_LITERAL = "{'key_column': 'Order', 'sum_values': False, 'sum_columns': []}"
NOT_EVERY = "Document processing failed: Not every one of the document's 3 tables has a table tree."
DIRECTIVES = ("Table 3 of the document's 3 tables failed: Could not build the tree of table 3 "
              "from the model's answer: Could not read the model's directives for a large "
              "table: The model's answer about the table is {}. (expected one JSON object with "
              "\"key_column\", \"sum_values\" and \"sum_columns\")")

# (kind, answer): the exact error and the notice naming the failed table, or None for the
# careful model's own result.
TABLE_CASES = {
    ("header", "prose"): (NOT_EVERY, "Table 3 of the document's 3 tables failed: Could not "
                          "read table 3 into records: The model gave no answer about the "
                          "table's header."),
    ("header", "python literal"): None,
    ("header", "fenced JSON"): None,
    ("header", "a JSON list"): (NOT_EVERY, "Table 3 of the document's 3 tables failed: Could "
                                "not read table 3 into records: The model's answer about the "
                                "table's header is not a JSON object."),
    ("sample", "prose"): (NOT_EVERY, DIRECTIVES.format("empty")),
    ("sample", "python literal"): None,
    ("sample", "a JSON number"): (NOT_EVERY, DIRECTIVES.format("not a JSON object")),
    ("table", "no content"): (NOT_EVERY, "Table 1 of the document's 3 tables failed: The "
                              "answer for the table is not a text: None"),
}
TABLE_ANSWERS = {
    ("header", "prose"): "The table has one header row and plain rows.",
    ("header", "python literal"): HEADER_LITERAL,
    ("header", "fenced JSON"): "```json\n" + HEADER_LITERAL.replace("'", '"')
    .replace("False", "false") + "\n```",
    ("header", "a JSON list"): '[0, false, "plain"]',
    ("sample", "prose"): "Group the rows by the customer column.",
    ("sample", "python literal"): SAMPLE_LITERAL,
    ("sample", "a JSON number"): "42",
    ("table", "no content"): Reply(None),
}


@pytest.mark.parametrize("kind,shape", list(TABLE_CASES),
                         ids=[" / ".join(case) for case in TABLE_CASES])
def test_table_answers(kind, shape, llm_server, tmp, tmp_path, capsys):
    expected = TABLE_CASES[kind, shape]
    careful = careful_chunks(llm_server, tmp_path, "three tables", capsys) if not expected else None
    answer = TABLE_ANSWERS[kind, shape]
    llm_server.respond_with(on(kind, lambda a: answer))
    outcome, out = run(archive(tmp_path, "document.zip", "three tables"), capsys)
    if expected is None:
        assert check_sound("three tables", outcome, out) == careful
    else:
        message, notice = expected
        assert failure(outcome) == message
        assert notice in out


# ---- With the result cache ------------------------------------------------------------------

def cache_files(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def test_a_refused_outline_is_not_cached(llm_server, tmp, tmp_path, capsys):
    path = archive(tmp_path, "document.zip", "three tables")
    cache = tmp_path / "document_chunk_cache"
    llm_server.respond_with(on("text", without_table_2))
    outcome, _ = run(path, capsys, use_cache=True)
    assert failure(outcome) == LOST.format("2")
    assert cache_files(cache) == []
    # The next run asks the model again, and caches what it answers.
    llm_server.respond_with(W.careful_answer)
    made = len(llm_server.requests)
    outcome, out = run(path, capsys, use_cache=True)
    check_sound("three tables", outcome, out)
    assert request_kind(llm_server.requests[made]["body"]) == "text"
    assert cache_files(cache) == ["indented_content.txt", "tabletrees.json"]


def test_a_cached_outline_that_lost_a_table_marker_is_asked_again(llm_server, tmp, tmp_path,
                                                                  capsys):
    path = archive(tmp_path, "document.zip", "three tables")
    cache = tmp_path / "document_chunk_cache"
    llm_server.respond_with(W.careful_answer)
    first, out = run(path, capsys, use_cache=True)
    check_sound("three tables", first, out)
    # An older run cached an outline without the marker of table 2.
    text_cache = cache / "indented_content.txt"
    text_cache.write_text(without_table_2(text_cache.read_text(encoding="utf-8")),
                          encoding="utf-8")
    made = len(llm_server.requests)
    outcome, out = run(path, capsys, use_cache=True)
    assert ("The cached text result does not match the document's tables and is not used: "
            f"{text_cache} (its markers lack tables: 2)") in out
    check_sound("three tables", outcome, out)
    assert outcome["chunks"] == first["chunks"]
    kinds = [request_kind(r["body"]) for r in llm_server.requests[made:]]
    assert kinds[0] == "text" and len(kinds) > 3, kinds
    assert cache_files(cache) == ["indented_content.txt", "tabletrees.json"]
    made = len(llm_server.requests)
    outcome, out = run(path, capsys, use_cache=True)
    assert outcome["chunks"] == first["chunks"] and len(llm_server.requests) == made


@pytest.mark.parametrize("document,respond,expected,files", [
    ("prose", on("text", lambda a: ""), EMPTY, []),
    ("three tables", on("header", lambda a: "The header is plain."), NOT_EVERY,
     ["indented_content.txt"]),
    ("prose", on("text", halved), None, ["indented_content.txt"]),
    ("three tables", on("sample", lambda a: SAMPLE_LITERAL), None,
     ["indented_content.txt", "tabletrees.json"]),
], ids=["empty outline", "header prose", "halved outline", "sample literal"])
def test_the_cache_folder_holds_only_cache_files(document, respond, expected, files,
                                                 llm_server, tmp, tmp_path, capsys):
    path = archive(tmp_path, "document.zip", document)
    cache = tmp_path / "document_chunk_cache"
    llm_server.respond_with(respond)
    for _ in range(2):  # the second run reads what the first one cached
        outcome, out = run(path, capsys, use_cache=True)
        if expected is None:
            check_sound(document, outcome, out)
        else:
            assert failure(outcome) == expected
        assert cache_files(cache) == files
