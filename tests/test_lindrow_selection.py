"""get_relevant_chunks: selection by identifiers, on both of its paths."""
import math
import random
import time

import numpy
import pytest

import vusk_chunker._lindrow_stages as stages
from vusk_chunker.lindrow import get_relevant_chunks

STEPWISE = stages.get_relevant_chunks_stepwise
BOTH = pytest.mark.parametrize("select", [get_relevant_chunks, STEPWISE],
                               ids=["linear", "stepwise"])


def doc(depths, start=0, **extra):
    return [{"chunk_index": start + i, "depth": d, "text": f"t{start + i}", **extra}
            for i, d in enumerate(depths)]


def indices(chunks):
    return [c["chunk_index"] for c in chunks]


EXAMPLE = [0, 1, 2, 1, 0, 1]


@BOTH
@pytest.mark.parametrize("ids,expected", [
    ([1], [0, 1, 2]),
    ([0], [0, 1, 2, 3]),
    ([0, 2], [0, 1, 2]),        # 0 encloses 2: only 2 is expanded, 3 is left out
    ([3, 0], [0, 3]),
    ([2, 3], [0, 1, 2, 3]),
    ([4], [4, 5]),
    ([2, 2, 2], [0, 1, 2]),
    ([5], [4, 5]),
    ([0, 4], [0, 1, 2, 3, 4, 5]),
    ([], []),
    ((1, 5), [0, 1, 2, 4, 5]),
    ({3}, [0, 3]),
])
def test_depth_example(select, ids, expected):
    assert indices(select(ids, doc(EXAMPLE))) == expected


@BOTH
@pytest.mark.parametrize("depths,ids,expected", [
    ([0, 1, 2, 3, 1, 3], [4], [0, 4, 5]),           # ancestors skip equal and deeper chunks
    ([0, 2, 1, 3], [0], [0, 1, 2, 3]),               # deeper than the start, not the previous
    ([0, 0, 0], [1], [1]),
    ([2, 1, 0], [2], [2]),
    ([0, 1, 1, 1], [0, 2], [0, 2]),
    ([1, 2, 0, 1], [1, 3], [0, 1, 2, 3]),
    ([-1, 0, -2, 5], [3], [2, 3]),
])
def test_walk_shapes(select, depths, ids, expected):
    assert indices(select(ids, doc(depths))) == expected


@BOTH
def test_result_holds_the_callers_mappings_in_index_order(select):
    chunks = doc(EXAMPLE)
    shuffled = chunks[::-1]
    result = select([1], shuffled)
    assert result == [chunks[0], chunks[1], chunks[2]]
    assert all(r is chunks[r["chunk_index"]] for r in result)
    assert shuffled == chunks[::-1]  # left as it was


@BOTH
def test_ids_from_a_generator_are_not_lost(select):
    assert indices(select((i for i in [2]), doc(EXAMPLE))) == [0, 1, 2]
    assert indices(select(iter([4, 4]), doc(EXAMPLE))) == [4, 5]


def shuffled(chunks, seed=3):
    random.Random(seed).shuffle(chunks)
    return chunks


# Identifiers are positions: a list not numbered 0..n-1 is refused by its first index
# out of place, in identifier order, before chunk_ids is read.
@BOTH
@pytest.mark.parametrize("chunks,message", [
    # a part of one document's chunks
    (shuffled(doc(EXAMPLE)[2:]),
     "The chunks are not numbered 0 to 3: the lowest chunk index is 2, not 0."),
    (doc([0, 1, 2], start=1), "The chunks are not numbered 0 to 2: the lowest chunk index is 1, not 0."),
    ([{"chunk_index": -2, "depth": 0, "text": "a"}, {"chunk_index": 0, "depth": 1, "text": "b"}],
     "The chunks are not numbered 0 to 1: the lowest chunk index is -2, not 0."),
    ([{"chunk_index": 10 ** 30, "depth": 0, "text": "a"}],
     f"The chunks are not numbered 0 to 0: the lowest chunk index is {10 ** 30}, not 0."),
    (doc([0, 1, 5, 1]) + [{"chunk_index": 1, "depth": 5, "text": "again"}],
     "The chunks are not numbered 0 to 4: chunk index 1 is repeated."),
    (shuffled([{"chunk_index": i, "depth": 0, "text": ""} for i in (0, 1, 3, 4)]),
     "The chunks are not numbered 0 to 3: chunk index 3 follows 1."),
    ([{"chunk_index": i, "depth": 0, "text": ""} for i in (0, 1, 1.5, 2)],
     "The chunks are not numbered 0 to 3: chunk index 1.5 follows 1."),
])
def test_chunks_not_numbered_from_zero_are_refused(select, chunks, message):
    ids = iter([0])
    with pytest.raises(ValueError) as e:
        select(ids, chunks)
    assert type(e.value) is ValueError and str(e.value) == message
    assert next(ids) == 0  # not read


def test_shifted_documents_are_refused_not_misread():
    rng = random.Random(11)
    for _ in range(200):
        n, shift = rng.randint(1, 30), rng.randint(1, 5)
        chunks = random_document(rng, n, realistic=True)
        for chunk in chunks:
            chunk["chunk_index"] += shift
        ids = [rng.randrange(n) + shift for _ in range(3)]
        with pytest.raises(ValueError) as e:
            get_relevant_chunks(ids, chunks)
        assert str(e.value) == (f"The chunks are not numbered 0 to {n - 1}: the lowest chunk "
                                f"index is {shift}, not 0.")


@pytest.mark.parametrize("chunks,ids,expected", [
    (doc([0.0, 1.0, 2.0, 1.0, 0.0, 1.0]), [1], [0, 1, 2]),
    (doc([0, 1.0, 2, 1, 0, 1]), [0], [0, 1, 2, 3]),  # 1.0 == 1 compares by value
    ([{"chunk_index": True, "depth": 0, "text": "a"}, {"chunk_index": 0, "depth": 0, "text": "b"}],
     [0], [0]),
])
def test_input_beyond_the_usual_numbering(chunks, ids, expected):
    assert indices(get_relevant_chunks(ids, chunks)) == expected


def test_an_id_equal_to_an_index_selects_that_chunk():
    chunks = doc(EXAMPLE)
    result = get_relevant_chunks([True], chunks)
    assert indices(result) == [0, 1, 2] and result[1] is chunks[1]


def test_a_float_id_cannot_start_a_walk():
    # 0.0 finds chunk 0, but range() only takes an integer-like start.
    with pytest.raises(TypeError) as e:
        get_relevant_chunks([0.0], doc(EXAMPLE))
    assert str(e.value) == "'float' object cannot be interpreted as an integer"


class CountingDict(dict):
    def __init__(self, *args, log, **kwargs):
        super().__init__(*args, **kwargs)
        self.log = log

    def __getitem__(self, key):
        self.log.append((dict.__getitem__(self, "text"), key))
        return dict.__getitem__(self, key)


@BOTH
@pytest.mark.parametrize("depths", [[0, 1], [0, 1.0]])
def test_index_entries_are_read_before_any_depth(select, depths):
    log = []
    chunks = [CountingDict(c, log=log) for c in doc(depths)[::-1]]
    assert indices(select([], chunks)) == []
    assert log == [("t1", "chunk_index"), ("t0", "chunk_index"),       # sort keys
                   ("t0", "chunk_index"), ("t1", "chunk_index"),       # chunk_by_id
                   ("t0", "chunk_index"), ("t0", "depth"),             # depth_by_id
                   ("t1", "chunk_index"), ("t1", "depth")]


def test_a_numbered_document_of_other_mappings_is_read_a_fixed_number_of_times_per_chunk():
    log = []
    chunks = [CountingDict(c, log=log) for c in doc([0] + [1] * 199)]
    assert len(get_relevant_chunks([0], chunks)) == 200
    # The steps' own reads: three of each index entry, one of each depth; no walk.
    assert len(log) == 4 * 200


def missing(key, at):
    chunks = doc(EXAMPLE)
    del chunks[at][key]
    return chunks


class Unhashable:
    __hash__ = None


@BOTH
@pytest.mark.parametrize("ids,chunks,error,message", [
    ([0], 5, TypeError, "'int' object is not iterable"),
    ([0], [doc(EXAMPLE)[0], ["chunk"]], TypeError, "list indices must be integers or slices, not str"),
    ([0], missing("chunk_index", 3), KeyError, "'chunk_index'"),
    ([0], doc(EXAMPLE) + [{"chunk_index": "6", "depth": 0}], TypeError,
     "'<' not supported between instances of 'str' and 'int'"),
    # Every chunk is read before chunk_ids is touched.
    (5, missing("depth", 5), KeyError, "'depth'"),
    ([], missing("depth", 0), KeyError, "'depth'"),
    (5, doc(EXAMPLE), TypeError, "'int' object is not iterable"),
    ([[0]], doc(EXAMPLE), TypeError, "unhashable type: 'list'"),
    ([Unhashable()], doc(EXAMPLE), TypeError, "unhashable type: 'Unhashable'"),
    ([6], doc(EXAMPLE), KeyError, "6"),
    ([-1], doc(EXAMPLE), KeyError, "-1"),
    ([0, 9], doc(EXAMPLE), KeyError, "9"),
    ([3], [], KeyError, "3"),
    (["2"], doc(EXAMPLE), KeyError, "'2'"),
])
def test_errors_in_step_order(select, ids, chunks, error, message):
    with pytest.raises(error) as e:
        select(ids, chunks)
    assert type(e.value) is error and str(e.value) == message


def test_empty_ids_and_chunks_give_an_empty_list():
    assert get_relevant_chunks([], []) == []


def random_document(rng, n, realistic):
    depths, d = [], 0
    for _ in range(n):
        d = rng.randint(0, d + 1) if realistic else rng.randint(-2, 4)
        depths.append(d)
    chunks = doc(depths)
    rng.shuffle(chunks)
    return chunks


def literal_selection(chunk_ids, chunks):
    """The selection as its steps read, pair by pair and walk by walk."""
    ordered = sorted(chunks, key=lambda c: c["chunk_index"])
    chunk_by_id, previous = {}, None
    for k, c in enumerate(ordered):
        i = c["chunk_index"]
        if not i == k:
            head = f"The chunks are not numbered 0 to {len(ordered) - 1}: "
            if k == 0:
                raise ValueError(head + f"the lowest chunk index is {i}, not 0.")
            if i == previous:
                raise ValueError(head + f"chunk index {i} is repeated.")
            raise ValueError(head + f"chunk index {i} follows {previous}.")
        chunk_by_id[i], previous = c, i
    depth_by_id = {c["chunk_index"]: c["depth"] for c in ordered}

    def is_covered_by(idx1, idx2):
        if idx1 >= idx2 or depth_by_id[idx1] >= depth_by_id[idx2]:
            return False
        # not `>`: a NaN depth does not end the run
        return not any(depth_by_id[ordered[p]["chunk_index"]] <= depth_by_id[idx1]
                       for p in range(idx1 + 1, idx2 + 1))

    def descendants(k):
        found = []
        for p in range(k + 1, len(ordered)):
            if ordered[p]["depth"] <= depth_by_id[k]:
                break
            found.append(ordered[p]["chunk_index"])
        return found

    def ancestors(k):
        found, threshold = [], depth_by_id[k]
        for p in range(k - 1, -1, -1):
            if ordered[p]["depth"] < threshold:
                found.append(ordered[p]["chunk_index"])
                threshold = ordered[p]["depth"]
        return found

    requested = set(chunk_ids)
    expansion = {i for i in requested if not any(i != j and is_covered_by(i, j) for j in requested)}
    selected = set(requested)
    for i in expansion:
        selected.update(descendants(i))
    for i in list(selected):
        selected.update(ancestors(i))
    return [chunk_by_id[i] for i in sorted(selected)]


def irregular_document(rng, n):
    """Repeated or missing indices, numbering from 1, float or bool depths."""
    index = [rng.choice([i, i, rng.randint(0, n)]) for i in range(n)]
    if rng.random() < 0.2:
        index = [i + 1 for i in range(n)]
    depth = lambda: rng.choice([rng.randint(0, 3), float(rng.randint(0, 3)), True, False])
    chunks = [{"chunk_index": i, "depth": depth(), "text": ""} for i in index]
    rng.shuffle(chunks)
    return chunks


def assert_paths_agree(rng, n, chunks):
    """A few ids of the document: both paths and the literal steps give the same chunks."""
    ids = [rng.randrange(n) for _ in range(rng.randint(0, 6))] if n else []
    fast = get_relevant_chunks(ids, chunks)
    slow = STEPWISE(ids, chunks)
    literal = literal_selection(ids, chunks)
    assert [id(c) for c in fast] == [id(c) for c in slow] == [id(c) for c in literal], (ids, chunks)


@pytest.mark.parametrize("seed", range(60))
def test_linear_and_stepwise_paths_agree_with_the_literal_steps(seed):
    rng = random.Random(seed)
    for _ in range(25):
        n = rng.randint(0, 40)
        chunks = random_document(rng, n, realistic=seed % 2 == 0)
        assert_paths_agree(rng, n, chunks)


def outcome(select, ids, chunks):
    try:
        return [id(c) for c in select(ids, chunks)]
    except (KeyError, IndexError, TypeError, ValueError) as e:
        return type(e), str(e)


@pytest.mark.parametrize("seed", range(20))
def test_irregular_input_gives_what_the_literal_steps_give(seed):
    rng = random.Random(seed)
    for _ in range(50):
        n = rng.randint(1, 12)
        chunks = irregular_document(rng, n)
        ids = [rng.randint(0, n) for _ in range(rng.randint(0, 4))]
        assert outcome(get_relevant_chunks, ids, chunks) == outcome(literal_selection, ids, chunks), (ids, chunks)


@BOTH
@pytest.mark.parametrize("ids,extra", [
    ([1, 4], None),
    ([0.5], None),                                     # fails in the walks
    ([9], None),                                       # fails on a missing id
    ([1], {"chunk_index": 6}),                         # fails on a missing depth
    ([1], {"chunk_index": "x", "depth": 0}),           # fails in the sort
])
def test_no_reference_is_left_behind(select, ids, extra):
    import sys
    chunks = doc(EXAMPLE) + ([extra] if extra else [])
    before = [sys.getrefcount(c) for c in chunks]
    for _ in range(3):
        try:
            select(ids, chunks)
        except (KeyError, TypeError):
            pass
    assert [sys.getrefcount(c) for c in chunks] == before


# Depths as they come from pandas or numpy: numbers of other types that compare by value.
@BOTH
@pytest.mark.parametrize("depths,ids,expected", [
    ([numpy.int64(d) for d in EXAMPLE], [1], [0, 1, 2]),
    ([numpy.int32(d) for d in EXAMPLE], [0], [0, 1, 2, 3]),
    ([numpy.uint8(d) for d in EXAMPLE], [4], [4, 5]),
    ([numpy.float64(d) for d in EXAMPLE], [1], [0, 1, 2]),
    ([0, numpy.int64(1), 2.0, numpy.float64(1), False, True], [0], [0, 1, 2, 3]),
    ([0, 1, 1.5, 2, 1.5, 1], [2], [0, 1, 2, 3]),       # 1.5 lies between 1 and 2
    ([0, 1, 1.5, 2, 1.5, 1], [4], [0, 1, 4]),
    ([0.0, -0.0, 0], [0], [0]),                       # -0.0 == 0.0 == 0
    ([-math.inf, 0, math.inf, 5, 0], [2], [0, 1, 2]),
    ([0, 1, math.nan, 2], [0], [0, 1, 2, 3]),         # NaN is neither deeper nor shallower
    ([0, 1, math.nan, 2], [2], [0, 1, 2, 3]),
    ([0, 1, math.nan, 2], [3], [0, 1, 3]),
    # Python compares an int with a float exactly, numpy in double precision.
    ([2.0 ** 53, 2 ** 53 + 1], [0], [0, 1]),
    ([numpy.float64(2 ** 53), 2 ** 53 + 1], [0], [0]),
    ([2.0 ** 53, numpy.int64(2 ** 53 + 1)], [0], [0]),
    ([2 ** 53 + 1, 2.0 ** 53], [1], [1]),
    ([2.0 ** 70, 2 ** 70 + 1, 2 ** 70], [0], [0, 1]),
    ([2 ** 63, 2 ** 63 - 1, 2 ** 63 + 1], [1], [1, 2]),
])
def test_depths_of_other_number_types_compare_by_their_own_comparisons(select, depths, ids, expected):
    assert indices(select(ids, doc(depths))) == expected


def reversed_order(base):
    """A number type whose order is upside down: a deeper chunk encloses a shallower one."""
    class Reversed(base):
        def __lt__(self, other):
            return base.__gt__(self, other)

        def __le__(self, other):
            return base.__ge__(self, other)

        def __gt__(self, other):
            return base.__lt__(self, other)

        def __ge__(self, other):
            return base.__le__(self, other)
    return Reversed


# Subclasses are not known to compare by value, numpy's included: their own
# comparisons decide.
@BOTH
@pytest.mark.parametrize("base", [int, float, numpy.int64, numpy.float64])
@pytest.mark.parametrize("ids,expected", [
    ([1], [1]),                 # by value: 0, 1, 2
    ([2], [2, 3, 4, 5]),        # by value: 0, 1, 2
    ([4], [2, 3, 4]),           # by value: 4, 5
])
def test_depths_with_comparisons_of_their_own_are_compared_by_them(select, base, ids, expected):
    number = reversed_order(base)
    chunks = doc([number(d) for d in EXAMPLE])
    assert indices(select(ids, chunks)) == expected
    assert indices(select(ids, chunks)) == indices(literal_selection(ids, chunks))


def mixed_document(rng, n):
    """A document numbered 0..n-1 whose depth levels are written as numbers of mixed types:
    ints, bools, numpy integers, floats (halves between the levels), numpy floats, now and
    then NaN, float32 or integers beyond 2**53."""
    kind = rng.choice(["plain"] * 6 + ["nan", "float32", "beyond 2**53", "beyond 2**64"])
    offset = {"beyond 2**53": 2 ** 53 - 1, "beyond 2**64": 2 ** 64}.get(kind, 0)
    forms = [int, float, numpy.float64, lambda v: v + 0.5, lambda v: v - 0.5]
    if offset < 2 ** 63:
        forms += [numpy.int64, numpy.int32 if offset < 2 ** 31 else numpy.uint64]
    if offset == 0:
        forms += [numpy.uint8, bool]
    if kind == "nan":
        forms.append(lambda v: math.nan)
    if kind == "float32":
        forms += [lambda v: numpy.float32(v + 0.1), lambda v: v + 0.1]
    depths, level = [], 0
    for _ in range(n):
        level = rng.randint(0, level + 1)
        form = rng.choice(forms)
        if form is bool and level > 1:
            form = int
        depths.append(form(offset + level))
    chunks = doc(depths)
    rng.shuffle(chunks)
    return chunks


@pytest.mark.parametrize("seed", range(60))
def test_mixed_number_depths_give_the_same_chunks_on_both_paths(seed):
    rng = random.Random(seed)
    for _ in range(25):
        n = rng.randint(1, 40)
        chunks = mixed_document(rng, n)
        assert_paths_agree(rng, n, chunks)


def test_numpy_and_float_depths_cost_about_as_much_as_int_depths(time_limit):
    rng = random.Random(5)
    depths, d = [], 0
    for _ in range(20_000):
        d = rng.randint(1, d + 1) if d < 8 else rng.randint(1, 8)
        depths.append(d)
    depths[0] = 0

    def cost(convert):
        chunks = doc([convert(d) for d in depths])
        best = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            assert len(get_relevant_chunks([0], chunks)) == 20_000
            best = min(best, time.perf_counter() - start)
        return best

    as_int = cost(int)
    # Step by step, these took thousands of times as long as int depths.
    for convert in (numpy.int64, float, numpy.float64):
        assert cost(convert) < 10 * as_int, (convert, as_int)


@pytest.mark.parametrize("setup", ["", "sys.modules['numpy'] = None"])
def test_numbers_are_told_apart_without_importing_numpy(python, setup):
    proc = python(f"""
        import sys
        from fractions import Fraction
        {setup}
        from vusk_chunker.lindrow import get_relevant_chunks
        for depths in ([0, 1.5, 2, 1, 0, 1], [Fraction(d, 2) for d in [0, 1, 2, 1, 0, 1]]):
            chunks = [{{"chunk_index": i, "depth": d, "text": ""}} for i, d in enumerate(depths)]
            print([c["chunk_index"] for c in get_relevant_chunks([1], chunks)])
        print(sys.modules.get("numpy"))
    """)
    assert proc.stdout.splitlines() == ["[0, 1, 2]", "[0, 1, 2]", "None"]
