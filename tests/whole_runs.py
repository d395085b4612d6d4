"""Checks a user relies on in the result of a whole `process` run, and the documents and
the careful scripted model of the whole-run tests."""

import re

TABLE = "\U0001F4CB"
IMAGE = "\U0001F5BC\uFE0F"
PAGE = "\U0001F4C4"

TABLE_MARKER = re.compile(r"\[" + TABLE + r" Table (\d+)\]")
IMAGE_MARKER = re.compile(r"\[" + IMAGE + r" Image (\d+)\]")
PAGE_MARKER = re.compile(r"\[" + PAGE + r" Page (\d+)\]")
IMAGE_END = "<" + IMAGE + " end of image>"
IMAGE_ALONE = "<" + IMAGE + " image>"
ANY_MARKER = re.compile("|".join([TABLE_MARKER.pattern, IMAGE_MARKER.pattern,
                                  PAGE_MARKER.pattern, re.escape(IMAGE_END),
                                  re.escape(IMAGE_ALONE)]))
# The same markers without groups, for splitting a line at them.
MARKER_SPLIT = re.compile("(" + ANY_MARKER.pattern.replace(r"(\d+)", r"\d+") + ")")
WORD = re.compile(r"\w+")


def table_marker(n):
    return f"[{TABLE} Table {n}]"


def image_marker(n):
    return f"[{IMAGE} Image {n}]"


def page_marker(n):
    return f"[{PAGE} Page {n}]"


def words(text):
    """The words of a text outside its markers, lower-cased."""
    return WORD.findall(ANY_MARKER.sub(" ", text).lower())


def label_number(label):
    """The number a label ends in (labels are a fixed prefix and the number)."""
    match = re.search(r"(\d+)\s*$", str(label))
    assert match, f"label without a number: {label!r}"
    return int(match.group(1))


def check_chunk_invariants(chunks):
    """The invariants every finished chunk list keeps (the structure tests' checker), on a
    list that is not empty."""
    from structure_helpers import check_chunks
    assert chunks, "no chunks"
    check_chunks(chunks)


def enclosing(chunks, position):
    """Positions of the chunks that enclose the chunk at `position`, nearest first."""
    out, depth = [], chunks[position]["depth"]
    for before in range(position - 1, -1, -1):
        if chunks[before]["depth"] < depth:
            out.append(before)
            depth = chunks[before]["depth"]
    return out


def source_pieces(text):
    """The pieces of a source text as a careful outline keeps them, in order: (kind, text
    or table number, positions in this list of the headings whose sections hold the
    piece), kind being "heading", "text" or "table"; image and page markers left out."""
    pieces, open_headings = [], []  # (level, position) of the enclosing headings
    for raw in text.splitlines():
        for piece in (p.strip() for p in MARKER_SPLIT.split(raw.strip())):
            if not piece or (ANY_MARKER.fullmatch(piece) and not TABLE_MARKER.fullmatch(piece)):
                continue
            heading = re.match(r"(#+)\s+(.*)", piece)
            if heading:
                level = len(heading.group(1))
                open_headings = [h for h in open_headings if h[0] < level]
                pieces.append(("heading", heading.group(2), [p for _, p in open_headings]))
                open_headings.append((level, len(pieces) - 1))
            elif TABLE_MARKER.fullmatch(piece):
                number = int(TABLE_MARKER.fullmatch(piece).group(1))
                pieces.append(("table", number, [p for _, p in open_headings]))
            else:
                pieces.append(("text", piece, [p for _, p in open_headings]))
    return pieces


def check_sections(content, chunks):
    """Each heading of the source text is an ancestor of every chunk of its section (its
    table rows included). Returns the sections: heading chunk position -> the positions of
    the chunks of its section."""
    at, position = {}, 0  # source piece -> its first chunk
    sections = {}
    for number, (kind, value, headings) in enumerate(source_pieces(content)):
        if kind == "table":
            label = f"table_{value}"
            members = []
            while position < len(chunks) and chunks[position].get("table_label") == label:
                members.append(position)
                position += 1
            assert members, f"no rows of table {value} at chunk {position}"
        else:
            assert chunks[position]["text"] == value, (position, chunks[position], value)
            members = [position]
            position += 1
        at[number] = members[0]
        if kind == "heading":
            sections[members[0]] = []
        for member in members:
            ancestors = enclosing(chunks, member)
            for heading in headings:
                assert at[heading] in ancestors, (chunks[at[heading]]["text"], chunks[member])
                sections[at[heading]].append(member)
    assert position == len(chunks), chunks[position:]
    return sections


def check_chunk_sets(chunks, chunk_sets, count_tokens, limit=7000):
    """Every chunk is in a set; a set's content is its chunks' texts in index order with
    "[…]" at the gaps; no set is counted above the limit."""
    assert isinstance(chunk_sets, list) and chunk_sets, "no chunk sets"
    covered = set()
    for number, chunk_set in enumerate(chunk_sets):
        indices = chunk_set["chunk_indices"]
        assert indices == sorted(set(indices)), indices
        covered.update(indices)
        expected = []
        for i, index in enumerate(indices):
            if i and index != indices[i - 1] + 1:
                expected.append("[…]")
            expected.append(chunks[index]["text"])
        assert chunk_set["content"] == "\n".join(expected), number
        assert count_tokens(chunk_set["content"]) <= limit, number
    assert covered == set(range(len(chunks))), sorted(set(range(len(chunks))) - covered)


def kept_share(content, chunks):
    """The share of the document's words (outside the markers) found in the chunks."""
    wanted = words(content)
    if not wanted:
        return 1.0
    have = {}
    for w in words("\n".join(c["text"] for c in chunks)):
        have[w] = have.get(w, 0) + 1
    kept = 0
    for w in wanted:
        if have.get(w, 0):
            have[w] -= 1
            kept += 1
    return kept / len(wanted)


def added_words(content, chunks):
    """(added, words): the words of the chunks outside tables, as a multiset, that the
    document's words (outside the markers) do not hold, and how many words those chunks
    hold."""
    have = {}
    for w in words("\n".join(c["text"] for c in chunks if "table_label" not in c)):
        have[w] = have.get(w, 0) + 1
    held = sum(have.values())
    for w in words(content):
        if have.get(w, 0):
            have[w] -= 1
    return sum(have.values()), held


def careful_outline(text):
    """The outline a careful model writes: every line kept, "#" headings at their level,
    other lines one level below the last heading, markers on lines of their own."""
    out, level = [], 0
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        pieces = [p.strip() for p in MARKER_SPLIT.split(line) if p.strip()]
        for piece in pieces:
            heading = re.match(r"(#+)\s+(.*)", piece)
            if PAGE_MARKER.fullmatch(piece):
                # A page break belongs to no paragraph: it stands at the heading's level.
                out.append("    " * level + piece)
            elif heading:
                level = len(heading.group(1)) - 1
                out.append("    " * level + heading.group(2))
            else:
                out.append("    " * (level + 1) + piece)
    return "\n".join(out)


# ---- Documents that look like converter output ------------------------------------------

PROSE = """# Annual Report of the Harbour Authority

## Summary

The harbour handled more cargo this year than in any year before. Container traffic rose by
eleven percent, while bulk goods stayed level. Two new cranes entered service in spring.

Passenger ferries carried fewer travellers in winter, when storms closed the outer basin on
nine days. The summer timetable made up for most of the loss.

## Operations

### Cargo

Most containers arrived from ports along the northern coast. The average ship waited four
hours for a berth, one hour less than last year. Night shifts kept the quays busy until the
early morning.

### Maintenance

The eastern breakwater was repaired after the January storm. Divers inspected the piles of
the old pier and found them sound. Dredging kept the channel at its full depth.

## Finances

Income grew with the cargo volumes. Fees for berths and storage were raised by two percent in
July. The authority invested in electric vehicles for the terminal and in a new gate system.

## Outlook

Next year the authority plans to extend the container terminal to the south. Talks with two
shipping lines about weekly services have begun.
"""


def pdf_document():
    return f"""{page_marker(1)}
# Field Guide to Coastal Birds

## Introduction

This guide describes the birds that breed along the rocky shore. Each entry gives the size,
the call and the season in which the bird can be seen.

{image_marker(1)}
A map of the coast with the main breeding sites.
{IMAGE_END}

## Gulls

The herring gull is the most common bird of the harbour. It nests on roofs as well as on
cliffs and feeds on almost anything.
{page_marker(2)}
## Terns

Terns arrive in May and leave in August. They dive for small fish close to the beach and
defend their nests loudly.

{image_marker(2)}
Drawing of a common tern in flight.
{IMAGE_END}

## Waders

Oystercatchers and turnstones search the rocks at low tide.
"""


def tables_document():
    return f"""# Quarterly Sales Review

## Overview

Sales grew in every region this quarter. The tables below give the figures by region, the
staff of each office and the full order list.

{table_marker(1)}

## Offices

Each office reports its head count and its manager.

{table_marker(2)}

## Orders

Every order of the quarter is listed with its customer and amount.

{table_marker(3)}

## Closing remarks

The board thanks all staff for a strong quarter.
"""


SMALL_TABLE = """<table>
<thead><tr><th>Region</th><th>Revenue</th><th>Growth</th></tr></thead>
<tbody>
<tr><td>North</td><td>1200</td><td>4%</td></tr>
<tr><td>South</td><td>950</td><td>7%</td></tr>
<tr><td>West</td><td>1430</td><td>2%</td></tr>
</tbody></table>"""

ROW_HEADER_TABLE = """<table>
<tr><th>Office</th><th>Staff</th><th>Manager</th></tr>
<tr><th>Harbourside</th><td>42</td><td rowspan="2">Ada Brook</td></tr>
<tr><th>Old Town</th><td>17</td></tr>
<tr><th colspan="2">Inland depot</th><td>Cal Dunn</td></tr>
</table>"""


def large_table(rows=400):
    """As a converter writes a long table: the header repeated after a page break, and a
    footer of th cells before the body, as older HTML requires."""
    customers = ["Acme Tools", "Birch Foods", "Cobalt Labs", "Delta Marine", "Elm Print"]
    header = "<tr><th>Order</th><th>Customer</th><th>Amount</th><th>Date</th></tr>"
    amounts = [(i * 37) % 900 + 100 for i in range(rows)]
    body = "".join(
        (header if i == rows // 2 else "")
        + f"<tr><td>O-{1000 + i}</td><td>{customers[i % 5]}</td><td>{amounts[i]}</td>"
        f"<td>2026-0{i % 3 + 1}-{i % 28 + 1:02d}</td></tr>"
        for i in range(rows))
    footer = (f"<tfoot><tr><th>Total</th><th>{rows} orders</th><th>{sum(amounts)}</th>"
              "<th>First quarter</th></tr></tfoot>")
    return f"<table><thead>{header}</thead>{footer}<tbody>{body}</tbody></table>"


# ---- The careful scripted model -------------------------------------------------------------

def _tree_of_rows(header, rows):
    lines = []
    for row in rows:
        cells = [c for c in row]
        if not any(c.strip() for c in cells):
            continue
        lines.append(cells[0].strip() or "(row)")
        for name, value in zip(header[1:], cells[1:]):
            if value.strip():
                lines.append(f"    {name}: {value.strip()}")
    return "\n".join(lines)


def _html_rows(html):
    """The first row and the data rows; a repeat of the first row is no data."""
    from bs4 import BeautifulSoup
    soup = BeautifulSoup(html, "lxml")
    rows = [[" ".join(c.get_text(" ").split()) for c in tr.find_all(["th", "td"])]
            for tr in soup.find_all("tr")]
    return rows[0], [row for row in rows[1:] if row != rows[0]]


def careful_answer(body):
    """What a careful model answers to each request the pipeline makes."""
    import json
    system = body["messages"][0]["content"]
    user = body["messages"][1]["content"]
    if system.startswith("You turn the text"):
        return careful_outline(user)
    if system.startswith("You look at the first rows of a table"):
        return json.dumps({"header_row_count": 0, "first_row_is_header": False,
                           "table_layout": "plain"})
    if system.startswith("You tell how the rows of a table are to be grouped"):
        sample, _ = json.JSONDecoder().raw_decode(user[user.index("["):])
        return json.dumps({"key_column": next(iter(sample[0])), "sum_values": False,
                           "sum_columns": []})
    # The table prompt, with the table's HTML or its records as JSON.
    if user.lstrip().startswith("["):
        records = json.loads(user)
        header = list(records[0])
        return _tree_of_rows(header, [[str(r.get(k, "")) for k in header] for r in records])
    header, rows = _html_rows(user)
    return _tree_of_rows(header, rows)
