"""Structure stage tests: the stage hooks, a step-by-step model of the stages in plain
Python, and the checker of the invariants every finished chunk list keeps."""
import re

import pytest

TABLE = "[📋 Table {}]"
IMAGE = "[🖼️ Image {}]"
PAGE = "[📄 Page {}]"
STANDALONE = "<🖼️ image>"
SECTION_END = "<🖼️ end of image>"


@pytest.fixture
def st():
    from vusk_chunker._quarvel_stages import structure
    return structure


def outputs(capsys):
    return capsys.readouterr().out.splitlines()


# ---- The model: every stage as its steps read, one loop per step ------------------------

TABLE_PATTERN = r"\[📋 Table (\d+)\]"
IMAGE_PATTERN = r"\[🖼️ Image (\d+)\]"
IMAGE_SPLIT_PATTERN = r"\[🖼️ Image \d+\]"
PAGE_PATTERN = r"\[📄 Page (\d+)\]"


def model_parse_indented_content(content):
    nodes = []
    for line in content.splitlines():
        if not line.strip():
            continue
        nodes.append({"text": line.strip(), "indent": len(line) - len(line.lstrip())})
    out, open_levels = [], []
    for i, node in enumerate(nodes):
        indent = node["indent"]
        if 0 < i < len(nodes) - 1:
            prev, nxt = nodes[i - 1], nodes[i + 1]
            if (prev["indent"] == nxt["indent"] and indent <= prev["indent"] - 2
                    and indent not in open_levels):
                indent = prev["indent"]
        out.append(node if indent == node["indent"] else dict(node, indent=indent))
        open_levels = [level for level in open_levels if level < indent] + [indent]
    return out


def model_parse_tabletree(tree):
    nodes = []
    for line in tree.split("\n"):
        s = line.strip()
        if not s or s == "```" or s == "Table tree:":
            continue
        nodes.append({"text": s, "level": (len(line) - len(line.lstrip())) // 4})
    return nodes


def model_parse_tabletrees(trees):
    out = {}
    for key, value in trees.items():
        nodes = model_parse_tabletree(value)
        out[key if isinstance(key, int) else int(key)] = nodes
    return out


def model_insert_tables(text_chunks, tables_chunks):
    merged, inserted = [], set()
    for node in text_chunks:
        s = str(node["text"]).strip()
        if not s:
            continue
        if not ("[📋 Table " in s and "]" in s):
            merged.append(node)
            continue
        matches = list(re.finditer(TABLE_PATTERN, s))
        assert matches, "the model is only run on readable markers"
        done = 0
        for match in matches:
            number = int(match.group(1))
            before = s[done:match.start()].strip()
            if before:
                merged.append({"text": before, "indent": node["indent"]})
            done = match.end()
            if number in inserted:
                continue  # a table stands at its first marker only
            inserted.add(number)
            rows = [{"text": str(row["text"]).strip(), "indent": int(node["indent"]) + 1,
                     "table_label": f"table_{number}"}
                    for row in tables_chunks.get(number, []) if str(row["text"]).strip()]
            assert rows, "the model is only run on tables that have rows"
            merged.extend(rows)
        after = s[done:].strip()
        if after:
            merged.append({"text": after, "indent": node["indent"]})
    return merged


def model_split_image_markers(merged):
    pattern = "(" + IMAGE_SPLIT_PATTERN + "|" + STANDALONE + "|" + SECTION_END + ")"
    pieces = []
    for record in merged:
        label = record.get("table_label")
        for part in re.split(pattern, record["text"]):
            if part is None or not part.strip():
                continue
            piece = {"text": part, "depth": record["indent"]}
            if label is not None:
                piece["table_label"] = label
            pieces.append(piece)
    kept, current = [], None
    for piece in pieces:
        s = str(piece["text"]).strip()
        if "[🖼️ Image " in s and "]" in s:
            current = f"image_{int(re.search(IMAGE_PATTERN, s).group(1))}"
            continue
        if STANDALONE in s:
            assert s == STANDALONE
            continue
        if SECTION_END in s:
            assert s == SECTION_END
            current = None
            continue
        if current is not None:
            piece["image_label"] = current
        kept.append(piece)
    return kept


def model_split_at_marker(content):
    match = re.search(PAGE_PATTERN, content)
    if match is None:
        return None
    return content[:match.start()], match.group(0), content[match.end():]


def model_label_pages(kept):
    """The plain form of the page stage: after each marker the rest of the text is copied
    and searched again (time grows with the square of a line's markers). The stage cuts a
    line in one pass and must give the same records."""
    paged, current = [], None
    for record in kept:
        s = str(record["text"]).strip()
        if not ("[📄 Page " in s and "]" in s):
            if current is not None:
                record["page_label"] = current
            paged.append(record)
            continue
        original = dict(record)
        made = []

        def target():
            out = record if not made else dict(original)
            made.append(out)
            return out

        before, marker, rest = model_split_at_marker(s)
        label = f"page_{int(re.search(PAGE_PATTERN, marker).group(1))}"
        if before.strip():
            out = target()
            out["page_label"] = current
            out["text"] = before.strip()
            paged.append(out)
        while True:
            parts = model_split_at_marker(rest)
            piece = (rest if parts is None else parts[0]).strip()
            if piece:
                out = target()
                out["page_label"] = label
                out["text"] = piece
                out["depth"] = int(original["depth"]) + 1
                paged.append(out)
            if parts is None:
                break
            label = f"page_{int(re.search(PAGE_PATTERN, parts[1]).group(1))}"
            rest = parts[2]
        current = label
    return paged


def model_number_chunks(chunks):
    levels = {value: level for level, value in
              enumerate(sorted(set(int(chunk["depth"]) for chunk in chunks)))}
    for chunk in chunks:
        chunk["depth"] = levels[int(chunk["depth"])]
    if sum(1 for chunk in chunks if int(chunk["depth"]) == 0) > 1:
        for chunk in chunks[1:]:
            chunk["depth"] += 1
    for field in ("table_label", "image_label"):
        groups = {}
        for position, chunk in enumerate(chunks):
            if field in chunk:
                groups.setdefault(chunk[field], []).append((position, chunk))
        for pairs in groups.values():
            for position, _ in sorted(pairs, key=lambda pair: pair[0])[1:]:
                chunks[position]["depth"] += 1
    for position, chunk in enumerate(chunks):
        if str(chunk["text"]).strip():
            chunk["chunk_index"] = position
    return chunks


def model_chunk_document(content, tabletrees):
    text_chunks = model_parse_indented_content(content)
    tables_chunks = model_parse_tabletrees(tabletrees) if tabletrees else {}
    merged = model_insert_tables(text_chunks, tables_chunks)
    return model_number_chunks(model_label_pages(model_split_image_markers(merged)))


# ---- Invariants of a finished chunk list ------------------------------------------------

ORDER = ["text", "depth", "table_label", "image_label", "page_label", "chunk_index"]
LABEL_FORMS = {"table_label": r"table_\d+", "image_label": r"image_\d+",
               "page_label": r"page_\d+"}


def check_chunks(chunks):
    """Index = position, integer depths with at most one at 0, table and image groups
    headed by their first chunk, labels only in their own form."""
    assert type(chunks) is list
    for position, chunk in enumerate(chunks):
        assert type(chunk) is dict
        keys = list(chunk)
        assert keys == [key for key in ORDER if key in chunk], keys
        assert type(chunk["text"]) is str and chunk["text"].strip()
        assert chunk["chunk_index"] == position
        assert type(chunk["depth"]) is int and chunk["depth"] >= 0
        for key, form in LABEL_FORMS.items():
            if key in chunk and not (key == "page_label" and chunk[key] is None):
                assert re.fullmatch(form, chunk[key]), (key, chunk[key])
        # Every marker was read: none is left in a text.
        for pattern in (TABLE_PATTERN, IMAGE_SPLIT_PATTERN, PAGE_PATTERN):
            assert not re.search(pattern, chunk["text"]), chunk
        assert STANDALONE not in chunk["text"] and SECTION_END not in chunk["text"]
    assert sum(1 for chunk in chunks if chunk["depth"] == 0) <= 1
    # Groups: the first chunk of a table (or an image) keeps the level it had before the
    # groups were placed, every later one is one deeper. Taking that step back must leave
    # dense levels with one root, as the level step makes them.
    bumps = [0] * len(chunks)
    for key in ("table_label", "image_label"):
        seen = set()
        for position, chunk in enumerate(chunks):
            if key in chunk:
                bumps[position] += chunk[key] in seen
                seen.add(chunk[key])
    levels = [chunk["depth"] - bump for chunk, bump in zip(chunks, bumps)]
    unshifted = levels[:1] + [level - 1 for level in levels[1:]]
    assert ((dense(levels) and levels.count(0) <= 1)
            or (dense(unshifted) and unshifted.count(0) > 1)), levels
    # Once a page marker was met, its label or a later one is in force.
    seen_page = False
    for chunk in chunks:
        if seen_page:
            assert chunk.get("page_label") is not None, chunk
        seen_page = seen_page or chunk.get("page_label") is not None


def dense(levels):
    return set(levels) == set(range(len(set(levels))))
