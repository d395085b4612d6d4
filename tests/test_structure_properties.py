"""The structure stage on random outlines and table trees, as a model may write them:
every result keeps the chunk invariants and the words of its input, or the stage fails
with a plain Exception that says what went wrong; nothing else leaves it."""
import contextlib
import io
import re

from hypothesis import HealthCheck, event, given, settings, strategies as hs

from structure_helpers import IMAGE, PAGE, SECTION_END, STANDALONE, TABLE, check_chunks

WORD = re.compile(r"\w+")
MARKERS = re.compile("|".join([r"\[📋 Table \d+\]", r"\[🖼️ Image \d+\]", r"\[📄 Page \d+\]",
                               re.escape(STANDALONE), re.escape(SECTION_END)]))


def words(text):
    return WORD.findall(MARKERS.sub(" ", text))


numbers = hs.integers(min_value=0, max_value=4)
plain_words = hs.text(alphabet="abcxyz019 .:-_é", min_size=1, max_size=12)
# Markers a table tree may hold too (a table's rows are not searched for table markers).
row_marker = hs.one_of(
    numbers.map(IMAGE.format), numbers.map(PAGE.format), hs.just(STANDALONE),
    hs.just(SECTION_END),
    # Near misses a model writes: no number, a broken bracket.
    hs.sampled_from(["[📋 Table ]", "[📋 Table 1", "📋 Table 2]", "[📄 Page x]",
                     "[🖼️ Image]"]))
marker = hs.one_of(numbers.map(TABLE.format), row_marker)
piece = hs.one_of(plain_words, marker)
indent = hs.one_of(hs.integers(0, 12).map(lambda n: " " * n),
                   hs.sampled_from(["\t", "  \t", "\u00a0", "\u3000"]))
line = hs.tuples(indent, hs.lists(piece, min_size=0, max_size=4)).map(
    lambda t: t[0] + " ".join(t[1]))
outline = hs.lists(line, max_size=25).map("\n".join)

tree_line = hs.tuples(
    hs.integers(0, 10).map(lambda n: " " * n),
    hs.one_of(plain_words, hs.sampled_from(["```", "Table tree:", "", "  ", "```text"]),
              row_marker))
tree = hs.lists(tree_line.map("".join), max_size=8).map("\n".join)
# Trees for most table numbers, keyed by int (a fresh run) or by text (a cached one); a
# filtered answer has no text, and None stands for it now and then.
tree_or_none = hs.sampled_from([False] * 19 + [True]).flatmap(
    lambda filtered: hs.none() if filtered else tree)
tabletrees = hs.tuples(hs.sets(numbers, min_size=2), hs.booleans()).flatmap(
    lambda t: hs.fixed_dictionaries({(str(n) if t[1] else n): tree_or_none for n in t[0]}))


@settings(max_examples=200, deadline=None, database=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(content=outline, trees=tabletrees)
def test_random_outlines_give_sound_chunks_or_a_clean_error(content, trees):
    from vusk_chunker._quarvel_stages import structure
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            chunks = structure.chunk_document(content, trees, False)
    except Exception as error:
        assert type(error) is Exception, repr(error)
        assert str(error).strip(), repr(error)
        event(str(error)[:90])
        return
    event("chunks")
    check_chunks(chunks)
    # No word of the outline is lost (table rows only add words).
    have = {}
    for w in words("\n".join(c["text"] for c in chunks)):
        have[w] = have.get(w, 0) + 1
    for w in words(content):
        assert have.get(w, 0) > 0, (w, content)
        have[w] -= 1
