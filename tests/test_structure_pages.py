"""Third stage of the merge: records cut at their page markers, page labels."""
import copy
import random
import time

import pytest

from structure_helpers import PAGE, model_label_pages, outputs, st  # noqa: F401


def chunk(text, depth=4, **extra):
    return dict({"text": text, "depth": depth}, **extra)


def test_one_marker_with_text_on_both_sides(st, capsys):
    record = chunk("words [📄 Page 3] more", 4, table_label="table_1")
    paged = st.label_pages([record, chunk("next", 0)])
    assert paged == [
        {"text": "words", "depth": 4, "table_label": "table_1", "page_label": None},
        {"text": "more", "depth": 5, "table_label": "table_1", "page_label": "page_3"},
        {"text": "next", "depth": 0, "page_label": "page_3"},
    ]
    assert paged[0] is record and paged[1] is not record
    assert outputs(capsys) == ["Split the chunks at their page markers"]


def test_two_markers_in_one_record(st):
    # Each piece after a marker has that marker's label, one level below the record;
    # the second marker used to stay in the text, labelled with the first page.
    paged = st.label_pages([chunk("x [📄 Page 3] y [📄 Page 4] z", 8), chunk("w", 8)])
    assert paged == [
        {"text": "x", "depth": 8, "page_label": None},
        {"text": "y", "depth": 9, "page_label": "page_3"},
        {"text": "z", "depth": 9, "page_label": "page_4"},
        {"text": "w", "depth": 8, "page_label": "page_4"},
    ]
    assert len({id(record) for record in paged}) == 4


@pytest.mark.parametrize("texts, expected", [
    (["[📄 Page 2]", "a"], [("a", 4, "page_2")]),                      # marker only
    (["[📄 Page 2] after"], [("after", 5, "page_2")]),
    (["before [📄 Page 2]", "a"], [("before", 4, None), ("a", 4, "page_2")]),
    (["[📄 Page 1]", "b [📄 Page 2]"], [("b", 4, "page_1")]),           # label in force before
    (["[📄 Page 007]", "a"], [("a", 4, "page_7")]),
    (["[📄 Page 1][📄 Page 2] \t [📄 Page 3]", "a"], [("a", 4, "page_3")]),
    (["  [📄 Page 2]  \t", "a"], [("a", 4, "page_2")]),
    (["[📄 Page 2", "a ]"], [("[📄 Page 2", 4, None), ("a ]", 4, None)]),  # not both texts
    (["plain", " spaced "], [("plain", 4, None), (" spaced ", 4, None)]),
])
def test_page_cases(st, texts, expected):
    paged = st.label_pages([chunk(text) for text in texts])
    assert [(r["text"], r["depth"], r.get("page_label")) for r in paged] == expected
    if all("📄" not in text for text in texts):
        assert all("page_label" not in record for record in paged)


def test_copy_has_the_entries_the_record_had(st):
    record = chunk("a [📄 Page 1] b", "6", image_label="image_2")
    paged = st.label_pages([record])
    assert [list(r.items()) for r in paged] == [
        [("text", "a"), ("depth", "6"), ("image_label", "image_2"), ("page_label", None)],
        [("text", "b"), ("depth", 7), ("image_label", "image_2"), ("page_label", "page_1")],
    ]


def test_notices(st, capsys):
    st.label_pages([chunk("a [📄 Page 1] b [📄 Page 2] c")], True)
    assert outputs(capsys) == [
        "Found a page marker", "Page label: page_1", 'Before the marker of page_1: "a"',
        "Page label: page_2", 'After the marker of page_1: "b"',
        'After the marker of page_2: "c"', "Split the chunks at their page markers"]
    st.label_pages([chunk("a [📄 Page 1] b")], 1)
    assert outputs(capsys) == ["Split the chunks at their page markers"]


@pytest.mark.parametrize("kept, message", [
    ([chunk("[📄 Page x]")], 'Page marker splitting failed: The text "[📄 Page x]" holds the '
     'page marker texts but no page marker'),
    ([chunk("a [📄 Page 1] b", "deep")], "Page marker splitting failed: invalid literal for "
     "int() with base 10: 'deep'"),
    ([{"depth": 0}], "Page marker splitting failed: 'text'"),
    ([5], "Page marker splitting failed: 'int' object is not subscriptable"),
])
def test_errors(st, capsys, kept, message):
    with pytest.raises(Exception) as info:
        st.label_pages(kept)
    assert type(info.value) is Exception
    assert str(info.value) == message
    assert outputs(capsys) == []  # no summary


def test_depth_is_only_read_for_text_after_a_marker(st):
    assert st.label_pages([chunk("a [📄 Page 1]", None)]) == [
        {"text": "a", "depth": None, "page_label": None}]


# ---- the one-pass cut against the plain one, on random lines ------------------------------

def random_record(rng):
    parts = []
    for _ in range(rng.randint(0, 12)):
        roll = rng.random()
        if roll < 0.4:
            parts.append(PAGE.format(rng.choice(["", "0", "00"]) + str(rng.randint(0, 40))))
        elif roll < 0.45:
            parts.append(rng.choice(["[📄 Page ]", "[📄 Page x]", "📄 Page 2]", "[📄 Page 3"]))
        else:
            parts.append(rng.choice(["a", "bb", "c d", " ", "\t", "\u3000", "é"]))
    record = chunk(rng.choice(["", " ", "\t"]).join(parts), rng.choice([0, 4, "8"]))
    for key in rng.sample(["table_label", "image_label"], rng.randint(0, 2)):
        record[key] = key.split("_")[0] + f"_{rng.randint(1, 3)}"
    return record


def test_same_records_as_the_plain_cut(st, capsys):
    rng = random.Random(6105)
    for _ in range(1500):
        kept = [random_record(rng) for _ in range(rng.randint(0, 6))]
        copies = copy.deepcopy(kept)
        try:
            expected = model_label_pages(copies)
        except (TypeError, AttributeError):  # marker texts but no readable marker
            with pytest.raises(Exception, match="^Page marker splitting failed: "):
                st.label_pages(kept)
            continue
        paged = st.label_pages(kept)
        assert paged == expected, kept
        assert [list(r) for r in paged] == [list(r) for r in expected]
        # The same records are the inputs themselves, the others new mappings.
        assert [any(r is k for k in kept) for r in paged] == \
               [any(r is c for c in copies) for r in expected]
    capsys.readouterr()


def test_many_markers_on_one_line_cost_linear_time(st, capsys, time_limit):
    def per_marker(n):
        content = "T\n    Start " + " ".join(f"[📄 Page {i}] w{i}" for i in range(1, n + 1))
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            chunks = st.chunk_document(content, {}, False)
            best = min(best, time.perf_counter() - start)
        assert len(chunks) == n + 2
        assert chunks[-1] == {"text": f"w{n}", "depth": 2, "page_label": f"page_{n}",
                              "chunk_index": n + 1}
        return best / n

    small, large = per_marker(10_000), per_marker(80_000)
    # A copy of the rest of the line per marker made this about 8 times the small one.
    assert large < 3 * small, (small, large)
    capsys.readouterr()
