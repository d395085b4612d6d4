"""Token counting and compression timings, as ratios to tiktoken's own encode.

Run: python bench/tokens.py   (prints, asserts nothing)
"""
import os
import random

os.environ.setdefault("LITELLM_LOCAL_MODEL_COST_MAP", "True")

import tiktoken  # noqa: E402

import vusk_chunker.quarvel as q  # noqa: E402
from timing import best_of  # noqa: E402

MODEL = "gpt-4o"
REPEATS = 7

WORDS = ("the of and to in is that for it as with was on be by this are at from or an "
         "document chunk table section model token budget outline heading paragraph result "
         "analysis revenue quarter growth policy system value figure").split()


def prose(rng, n_words):
    out = []
    for i in range(n_words):
        word = rng.choice(WORDS)
        if rng.random() < 0.03:
            word = f"{rng.randint(1, 9999)}"
        out.append(word)
        if rng.random() < 0.08:
            out[-1] += rng.choice([".", ",", ".", ";"])
    return " ".join(out)


def deep_outline(rng, size):
    lines, depth = [], 0
    while sum(len(line) + 1 for line in lines) < size:
        depth = max(0, min(7, depth + rng.choice([-2, -1, 0, 1, 1])))
        lines.append("    " * depth + prose(rng, rng.randint(4, 40)))
    return "\n".join(lines)


def best(fn):
    return best_of(REPEATS, fn)


def main():
    rng = random.Random(1234)
    q.get_tokenizer(MODEL)  # also points tiktoken at the bundled encoding files
    encoding = tiktoken.get_encoding(q.get_tokenizer(MODEL).name)
    encode = encoding.encode
    estimate = q.estimate_tokens

    large = prose(rng, 200_000)[:1_000_000]
    short = [prose(rng, rng.randint(3, 20)) for _ in range(10_000)]
    outline = deep_outline(rng, 200_000)
    assert estimate(large, MODEL) == len(encode(large))

    encode(large)  # warm-up
    t_direct = best(lambda: encode(large))
    t_estimate = best(lambda: estimate(large, MODEL))
    print(f"1 MB text ({len(large):,} chars): encode {t_direct * 1e3:.1f} ms, "
          f"estimate_tokens {t_estimate * 1e3:.1f} ms, ratio {t_estimate / t_direct:.3f}x")

    def direct_short():
        for text in short:
            encode(text)

    def estimate_short():
        for text in short:
            estimate(text, MODEL)
    t_direct = best(direct_short)
    t_estimate = best(estimate_short)
    print(f"10,000 short texts: encode {t_direct * 1e3:.1f} ms, "
          f"estimate_tokens {t_estimate * 1e3:.1f} ms, ratio {t_estimate / t_direct:.3f}x")

    t_direct = best(lambda: encode(outline))
    result = q.compress_text(outline, MODEL)
    t_compress = best(lambda: q.compress_text(outline, MODEL))
    print(f"deep outline ({len(outline):,} chars, {len(encode(outline)):,} tokens, "
          f"{outline.count(chr(10)) + 1:,} lines): encode {t_direct * 1e3:.1f} ms, "
          f"compress_text {t_compress * 1e3:.1f} ms, ratio {t_compress / t_direct:.2f}x "
          f"(result {len(encode(result)):,} tokens)")

    # 2,000 top-level lines, then 1,000 lines with line i indented by i spaces: one line a
    # width, so no cycle removes or cuts a line, and the text is estimated only once.
    stair = "\n".join([prose(rng, 12) for _ in range(2000)]
                      + [" " * i + prose(rng, 3) for i in range(1000)])
    t_direct = best(lambda: encode(stair))
    t_compress = best_of(3, lambda: q.compress_text(stair, MODEL))
    print(f"staircase ({len(stair):,} chars, 3,000 lines): encode {t_direct * 1e3:.1f} ms, "
          f"compress_text {t_compress * 1e3:.1f} ms, ratio {t_compress / t_direct:.2f}x")


if __name__ == "__main__":
    main()
