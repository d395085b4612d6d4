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
