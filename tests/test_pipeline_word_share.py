"""The share of the document's words the chunks keep: counted as a multiset of the words
outside the markers, without regard to case, the same as a plain Python count."""
from collections import Counter

from hypothesis import given, settings, strategies as hs

import whole_runs as W


def model(content, texts):
    wanted = Counter(W.words(content))
    have = Counter(W.words("\n".join(texts)))
    return sum((wanted & have).values()), sum(wanted.values())


MARKERS = [W.table_marker(1), W.image_marker(12), W.page_marker(3), W.IMAGE_END,
           W.IMAGE_ALONE, "[📋 Table x]"]
piece = hs.one_of(hs.text(alphabet="abAB xé_1٣\n.-İ", max_size=8), hs.sampled_from(MARKERS))
text = hs.lists(piece, max_size=12).map("".join)


@settings(max_examples=200, deadline=None, database=None)
@given(content=text, texts=hs.lists(text, max_size=5))
def test_the_count_is_a_multiset_of_the_words_outside_the_markers(content, texts):
    from vusk_chunker._quarvel_stages import pipeline
    chunks = [{"text": t, "depth": 0, "chunk_index": i} for i, t in enumerate(texts)]
    assert pipeline.count_kept_words(content, chunks) == model(content, texts)


def test_words_glued_to_markers_count_apart():
    from vusk_chunker._quarvel_stages import pipeline
    content = f"Alpha{W.table_marker(1)}beta beta{W.IMAGE_END}GAMMA {W.page_marker(2)}"
    chunks = [{"text": "alpha BETA", "depth": 0, "chunk_index": 0},
              {"text": "gamma gamma Table Page", "depth": 1, "chunk_index": 1}]
    assert pipeline.count_kept_words(content, chunks) == (3, 4)


def test_long_texts_count_the_same_as_short_ones():
    # Long texts are read in pieces cut at line feeds: words and markers at the cuts, a
    # long line without a line feed, and many small chunks count as a whole text would.
    import random
    from vusk_chunker._quarvel_stages import pipeline
    rng = random.Random(7)
    vocabulary = ["Alpha", "beta", "ΣΟΦΟΣ", "σοφός", "x1", "_", "İz"] + MARKERS
    def text(lines, width):
        return "\n".join("".join(rng.choice(vocabulary) + rng.choice([" ", "", "."])
                                 for _ in range(rng.randrange(width)))
                         for _ in range(lines))
    content = text(9000, 30) + "\n" + text(1, 40000)
    texts = [text(rng.randrange(1, 4), 30) for _ in range(3000)] + [text(1, 30000)]
    chunks = [{"text": t, "depth": 1, "chunk_index": i} for i, t in enumerate(texts)]
    assert len(content) > 4 * 65536
    kept, total = pipeline.count_kept_words(content, chunks)
    assert (kept, total) == model(content, texts)
    assert 0 < kept < total


def added_model(content, chunks):
    """The words of the chunks without a table label that the document's text does not
    hold, as a multiset, and how many words those chunks hold."""
    have = Counter(W.words("\n".join(c["text"] for c in chunks if "table_label" not in c)))
    return sum((have - Counter(W.words(content))).values()), sum(have.values())


@settings(max_examples=200, deadline=None, database=None)
@given(content=text, texts=hs.lists(hs.tuples(text, hs.booleans()), max_size=6))
def test_added_words_are_those_of_the_chunks_outside_tables_the_text_lacks(content, texts):
    from vusk_chunker._quarvel_stages import pipeline
    chunks = [dict({"text": t, "depth": 1, "chunk_index": i},
                   **({"table_label": "table_1"} if in_table else {}))
              for i, (t, in_table) in enumerate(texts)]
    assert pipeline.count_added_words(content, chunks) == added_model(content, chunks)
    # Table rows still count towards the words kept.
    assert pipeline.count_kept_words(content, chunks) == model(content, [t for t, _ in texts])


def test_words_of_table_rows_neither_add_nor_cover_added_words():
    from vusk_chunker._quarvel_stages import pipeline
    content = f"Tides {W.table_marker(1)} high water"
    chunks = [{"text": "Tides tides", "depth": 0, "chunk_index": 0},
              {"text": "High: 06:10", "depth": 1, "table_label": "table_1", "chunk_index": 1},
              {"text": "high water", "depth": 1, "table_label": "table_1", "chunk_index": 2},
              {"text": "Water", "depth": 1, "chunk_index": 3}]
    # "tides" once more than the text, and "06", "10" only in a table row.
    assert pipeline.count_added_words(content, chunks) == (1, 3)
    assert pipeline.count_kept_words(content, chunks) == (3, 3)


def test_long_texts_count_added_words_the_same_as_short_ones():
    import random
    from vusk_chunker._quarvel_stages import pipeline
    rng = random.Random(11)
    vocabulary = ["Alpha", "beta", "ΣΟΦΟΣ", "σοφός", "x1", "_", "İz"] + MARKERS
    def text(lines, width):
        return "\n".join(" ".join(rng.choice(vocabulary) for _ in range(rng.randrange(width)))
                         for _ in range(lines))
    content = text(3000, 30)
    chunks = [dict({"text": text(rng.randrange(1, 4), 30), "depth": 1, "chunk_index": i},
                   **({"table_label": "table_1"} if i % 3 == 0 else {}))
              for i in range(4000)]
    added, words = pipeline.count_added_words(content, chunks)
    assert (added, words) == added_model(content, chunks)
    assert 0 < added < words
