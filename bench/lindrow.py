"""Timings of the retrieval module on synthetic documents (prints, asserts nothing).

Each figure is a ratio to sorted(chunks, key=itemgetter("chunk_index")) on the same
list in the same run, so that machines of different speed give comparable numbers. The
same documents with the depths as numpy or float numbers (as they come from pandas) are
also given as a ratio to the int depths.
"""
import operator
import random
import timeit

import numpy

from vusk_chunker.lindrow import generate_cheatsheet, get_relevant_chunks

SIZES = (1_000, 10_000, 100_000)


def document(n, rng):
    """One root, then a walk of depths: a step deeper, back to some level, or a sibling."""
    depths = [0]
    for _ in range(n - 1):
        d = depths[-1]
        r = rng.random()
        if r < 0.35 and d < 8:
            d += 1
        elif r < 0.65 and d > 1:
            d = rng.randint(1, d - 1)
        depths.append(max(d, 1))
    return [{"chunk_index": i, "depth": d, "text": f"Text of chunk {i}, depth {d}.",
             "parent": None, "position": 0} for i, d in enumerate(depths)]


DEPTH_TYPES = (("numpy.int64", numpy.int64), ("numpy.int32", numpy.int32),
               ("float", float), ("numpy.float64", numpy.float64))


def with_depths(chunks, convert):
    return [{**c, "depth": convert(c["depth"])} for c in chunks]


def best(fn, number):
    return min(timeit.repeat(fn, number=number, repeat=5)) / number


def main():
    rng = random.Random(7)
    print(f"{'chunks':>8} {'case':<28} {'seconds':>10} {'ns/chunk':>9} {'ratio':>6}")
    for n in SIZES:
        chunks = document(n, rng)
        number = max(1, 200_000 // n)
        key = operator.itemgetter("chunk_index")
        base = best(lambda: sorted(chunks, key=key), number)
        ids = rng.sample(range(n), 200)
        whole = get_relevant_chunks([0], chunks)
        picked = get_relevant_chunks(ids, chunks)
        cases = [
            ("sorted(itemgetter) baseline", lambda: sorted(chunks, key=key)),
            ("get_relevant_chunks([0])", lambda: get_relevant_chunks([0], chunks)),
            ("get_relevant_chunks(200 ids)", lambda: get_relevant_chunks(ids, chunks)),
            (f"cheatsheet of [0] ({len(whole)})", lambda: generate_cheatsheet(whole)),
            (f"cheatsheet of 200 ids ({len(picked)})", lambda: generate_cheatsheet(picked)),
        ]
        for name, fn in cases:
            t = base if fn is cases[0][1] else best(fn, number)
            print(f"{n:>8} {name:<28} {t:>10.6f} {t / n * 1e9:>9.1f} {t / base:>6.2f}")
        as_int = best(lambda: get_relevant_chunks([0], chunks), number)
        for type_name, convert in DEPTH_TYPES:
            converted = with_depths(chunks, convert)
            t = best(lambda: get_relevant_chunks([0], converted), number)
            print(f"{n:>8} {'[0], ' + type_name + ' depths':<28} {t:>10.6f} {t / n * 1e9:>9.1f} "
                  f"{t / base:>6.2f}  {t / as_int:.2f} x int depths")


if __name__ == "__main__":
    main()
