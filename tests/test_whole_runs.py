"""Whole `process` runs from an archive to chunk sets, on documents that look like real
converter output, against the local model server answering as a careful model would."""
import json
import os

import pytest

import vusk_chunker.lindrow as lindrow
import vusk_chunker.quarvel as q
from archives import make_zip, tmp  # noqa: F401
from llm_fixtures import llm_server  # noqa: F401
import whole_runs as W

MODEL = "gpt-4o-mini"
CONFIG = {"provider": "openai", "model": MODEL}


def count(text):
    return q.estimate_tokens(text, MODEL)


DOCUMENTS = {
    "prose": (W.PROSE, {}, "docx"),
    "pdf with pages and images": (W.pdf_document(), {}, "pdf"),
    "three tables": (W.tables_document(), {1: W.SMALL_TABLE, 2: W.ROW_HEADER_TABLE,
                                           3: W.large_table()}, "docx"),
}


def archive(folder, name, content, tables, file_type):
    members = {"content.txt": content}
    members.update({f"tables/table_{n}.html": html for n, html in tables.items()})
    members["images/figure_1.png"] = b"\x89PNG"
    return make_zip(folder / name, members, json.dumps({"file_type": file_type}).encode())


def run(path, capsys, **config):
    result = q.process(path, dict(CONFIG, **config))
    return result, capsys.readouterr().out


def cell_words(html):
    _, rows = W._html_rows(html)
    return {w for row in rows for cell in row for w in W.words(cell)}


def check_tables(content, tables, chunks):
    """Each table's chunks stand where its marker stood, carry its label and hold its
    cells' words."""
    outline = W.careful_outline(content).splitlines()
    for n, html in tables.items():
        members = [i for i, c in enumerate(chunks) if c.get("table_label") == f"table_{n}"]
        assert members, f"table {n} has no chunks"
        assert members == list(range(members[0], members[-1] + 1)), f"table {n} is split"
        marker_at = next(i for i, line in enumerate(outline) if line.strip() == W.table_marker(n))
        before = outline[marker_at - 1].strip()
        assert chunks[members[0] - 1]["text"].strip() == before
        have = {w for i in members for w in W.words(chunks[i]["text"])}
        missing = cell_words(html) - have
        assert not missing, (n, sorted(missing)[:10])
        # The header names the fields (a footer read as a header would rename them), and a
        # repeated header row is no record (no field holds its own name).
        header, _ = W._html_rows(html)
        texts = {chunks[i]["text"].strip() for i in members}
        for name in header[1:]:
            assert any(t.startswith(f"{name}: ") for t in texts), (n, name)
        assert not {f"{name}: {name}" for name in header} & texts, n


def section_lines(text, heading, end):
    """The non-blank lines of `text` from the heading `heading` up to the heading `end`,
    headings without their "#"."""
    lines = [line.strip().lstrip("#").strip() for line in text.splitlines() if line.strip()]
    return lines[lines.index(heading):lines.index(end)]


def test_a_section_heading_retrieves_its_section(llm_server, tmp, tmp_path, capsys):
    # The sections after the first used to be read as paragraphs of the one before.
    llm_server.respond_with(W.careful_answer)
    result, _ = run(archive(tmp_path, "document.zip", W.PROSE, {}, "docx"), capsys)
    chunks = result["chunks"]
    by_text = {c["text"]: c["chunk_index"] for c in chunks}
    title = "Annual Report of the Harbour Authority"
    for heading, end, above in [("Operations", "Finances", [title]),
                                ("Finances", "Outlook", [title]),
                                ("Maintenance", "Finances", [title, "Operations"])]:
        relevant = lindrow.get_relevant_chunks([by_text[heading]], chunks)
        assert [c["text"] for c in relevant] == above + section_lines(W.PROSE, heading, end)


def check_images_and_pages(content, chunks):
    for chunk in chunks:
        if "image_label" in chunk:
            n = W.label_number(chunk["image_label"])
            section = content.split(W.image_marker(n), 1)[1].split(W.IMAGE_END, 1)[0]
            assert chunk["text"].strip() in section, chunk
    page_of = {}
    page = None
    for line in content.splitlines():
        found = W.PAGE_MARKER.search(line)
        if found:
            page = int(found.group(1))
            continue
        for w in W.words(line):
            page_of.setdefault(w, page)
    for chunk in chunks:
        if chunk.get("page_label") is not None:
            first = W.words(chunk["text"])[0]
            assert W.label_number(chunk["page_label"]) == page_of[first], chunk


@pytest.mark.parametrize("name", list(DOCUMENTS))
def test_a_whole_run_gives_what_a_user_relies_on(name, llm_server, tmp, tmp_path, capsys):
    content, tables, file_type = DOCUMENTS[name]
    llm_server.respond_with(W.careful_answer)
    path = archive(tmp_path, "document.zip", content, tables, file_type)
    result, out = run(path, capsys)
    assert list(result) == ["chunks", "chunk_sets", "total_cost"]
    chunks, chunk_sets = result["chunks"], result["chunk_sets"]

    W.check_chunk_invariants(chunks)
    assert W.kept_share(content, chunks) == 1.0
    check_tables(content, tables, chunks)
    check_images_and_pages(content, chunks)
    if not tables:
        assert not any("table_label" in c for c in chunks)
    if file_type != "pdf":
        assert not any("page_label" in c for c in chunks)
    W.check_chunk_sets(chunks, chunk_sets, count)
    assert "share of the document's words" not in out
    assert "the model's outline added text" not in out
    sections = W.check_sections(content, chunks)

    # Retrieval of a section heading: its section and the headings above it, nothing else.
    for heading, section in sections.items():
        relevant = lindrow.get_relevant_chunks([heading], chunks)
        assert [c["chunk_index"] for c in relevant] == sorted(
            W.enclosing(chunks, heading) + [heading] + section), chunks[heading]["text"]

    # Retrieval on the result: a deep chunk, its ancestors, and its cheat sheet.
    deepest = max(range(len(chunks)), key=lambda i: chunks[i]["depth"])
    relevant = lindrow.get_relevant_chunks([deepest], chunks)
    got = [c["chunk_index"] for c in relevant]
    assert set(W.enclosing(chunks, deepest)) | {deepest} <= set(got)
    assert got == sorted(got)
    sheet = lindrow.generate_cheatsheet(relevant)
    assert chunks[deepest]["text"] in sheet and chunks[0]["text"] in sheet


@pytest.mark.parametrize("name", list(DOCUMENTS))
def test_a_cached_second_run_makes_no_request(name, llm_server, tmp, tmp_path, capsys):
    content, tables, file_type = DOCUMENTS[name]
    llm_server.respond_with(W.careful_answer)
    path = archive(tmp_path, "report.v2.zip", content, tables, file_type)
    first, _ = run(path, capsys, use_cache=True)
    made = len(llm_server.requests)
    assert made >= 1 + len(tables)
    second, _ = run(path, capsys, use_cache=True)
    assert len(llm_server.requests) == made
    assert second["chunks"] == first["chunks"]
    assert second["chunk_sets"] == first["chunk_sets"]
    assert second["total_cost"] == 0.0
    cache = tmp_path / "report.v2_chunk_cache"
    expected = ["indented_content.txt"] + (["tabletrees.json"] if tables else [])
    assert sorted(os.listdir(cache)) == expected
