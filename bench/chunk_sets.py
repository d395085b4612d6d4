"""Chunk-set assembly on large outlines.

Prints (asserts nothing), for 10k and 100k chunks over depths 0-6 with realistic texts,
and for the same with one 8,000-token chunk among them (which makes the run fail with the
oversize error):
- the time of assemble_chunk_sets as a ratio to the counting it cannot avoid, measured in
  the same run: one `encode` of each chunk text plus one `encode` of each set text the
  driver estimated;
- the budget passes made, next to the passes of the plain loop (one per step of 10 from
  the start budget down to the final one), and the time per chunk.

A third case, "long chains", has longer texts at every level and a few larger chunks, so
that the first budget does not fit and the loop has to go down.

Run: python bench/chunk_sets.py [--repeat 2]
"""
import argparse
import contextlib
import io
import os
import random

os.environ.setdefault("LITELLM_LOCAL_MODEL_COST_MAP", "True")
os.environ.setdefault("LITELLM_MODE", "PRODUCTION")

import vusk_chunker.quarvel as q  # noqa: E402
from vusk_chunker import _quarvel_stages  # noqa: E402
from timing import best_of  # noqa: E402

CS = _quarvel_stages.chunk_sets
MODEL = "gpt-4o"
WORDS = ("the harbour handled more cargo this year than in any before and new cranes kept "
         "quays busy from early morning until late at night while ships waited outside for "
         "a berth of their own report shows figures per quarter table see page").split()


def outline(n, rng, case):
    chunks, depth = [], 0
    for i in range(n):
        if i:
            r = rng.random()
            depth = min(depth + 1, 6) if r < 0.35 else depth if r < 0.7 else rng.randint(0, depth)
        if case == "long chains":
            words = 2500 if i % 1000 == 7 else rng.randint(300, 1000)
        else:
            words = rng.randint(4, 20) if depth < 3 else rng.randint(20, 120)
        text = " ".join(rng.choice(WORDS) for _ in range(words)).capitalize() + "."
        chunks.append({"chunk_index": i, "depth": depth, "text": text})
    if case == "one 8k chunk":
        # about 8,000 tokens: one chunk that no set can hold
        chunks[n // 2]["text"] = "A" + " a" * 7999
    return chunks


def estimated_texts(chunks):
    """The texts the driver hands to estimate_tokens, in one untimed run."""
    seen = []
    real = q.estimate_tokens

    def recording(text, model_name):
        seen.append(text)
        return real(text, model_name)
    q.estimate_tokens = recording
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            try:
                CS.assemble_chunk_sets(chunks, MODEL)
            except Exception:
                pass
    finally:
        q.estimate_tokens = real
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=2)
    args = parser.parse_args()
    enc = q.get_tokenizer(MODEL)
    print(f"{'chunks':>8} {'case':<12} {'sets':>7} {'passes':>6} {'loop':>5} {'driver s':>9} "
          f"{'floor s':>8} {'ratio':>6} {'us/chunk':>9}")
    for n in (10_000, 100_000):
        for case in ("plain", "one 8k chunk", "long chains"):
            chunks = outline(n, random.Random(n), case)
            texts = estimated_texts(chunks)
            outcome = {}

            def driver():
                stats = {}
                with contextlib.redirect_stdout(io.StringIO()):
                    try:
                        sets, _ = CS.assemble_chunk_sets_with_stats(chunks, MODEL, stats=stats)
                        outcome.update(sets=len(sets))
                    except Exception as e:
                        outcome.update(sets="error", error=str(e))
                outcome.update(passes=stats["passes"],
                               loop=(stats["start_budget"] - stats["budget"]) // 10 + 1)

            def floor():
                for t in texts:
                    enc.encode(t)
            driver_s = best_of(args.repeat, driver)
            floor_s = best_of(args.repeat, floor)
            print(f"{n:>8} {case:<12} {outcome['sets']:>7} "
                  f"{outcome['passes']:>6} {outcome['loop']:>5} {driver_s:>9.3f} {floor_s:>8.3f} "
                  f"{driver_s / floor_s:>6.2f} {driver_s / n * 1e6:>9.1f}")
            if "error" in outcome:
                print(f"{'':>8} {outcome['error'][:100]}")


if __name__ == "__main__":
    main()
