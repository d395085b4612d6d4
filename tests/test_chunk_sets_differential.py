"""The fast driver against the plain step-by-step model, on random chunk lists."""
import random
import re

import pytest

import vusk_chunker.quarvel as q
from vusk_chunker import _quarvel_stages

import chunk_sets_model as model

CS = _quarvel_stages.chunk_sets
MODEL_NAME = "gpt-4o"
WEIGHT = re.compile(r"t(\d+)")


def weighted_estimate(text, model_name):
    """Cheap and exact: the weights written in the text, plus 1 per gap marker and per
    line break, so a joined set costs more than its chunks, as a real count does."""
    if not text:
        return 0
    return (sum(int(w) for w in WEIGHT.findall(text)) + text.count("[…]")
            + 15 * text.count("\n"))


def ladder_chunks(rng):
    depths = []
    for _ in range(rng.randint(1, 3)):
        top = rng.randint(0, depths[-1]) if depths else 0
        for level in range(top, top + rng.randint(3, 8)):
            depths += [level] * rng.randint(1, 5)
    chunks = [{"chunk_index": i, "depth": d, "text": f"c{i} t{rng.randint(50, 700)}"}
              for i, d in enumerate(depths)]
    chunks[rng.randrange(len(chunks))]["text"] = f"big t{rng.randint(800, 1500)}"
    rng.shuffle(chunks)
    return chunks


def random_chunks(rng):
    n = rng.randint(1, 24)
    profile = rng.choice(["small", "mixed", "large", "huge", "zero", "edge", "edge", "deep",
                          "deep", "wide", "ladder", "ladder", "ladder"])
    deepest = rng.choice([1, 2, 3, 6, 8])
    depth = 0
    chunks = []
    step = rng.choice([1, 1, 1, 2, 3])  # gaps between indices
    base = rng.choice([0, 0, 5, -3])
    jumps = rng.random() < 0.3
    climb = rng.random() < 0.4  # long chains: deep outlines that force lower budgets
    if profile == "wide":  # long runs of siblings under long chains
        n = rng.randint(10, 40)
    if profile == "ladder":  # levels of several siblings each: lower budgets split them
        return ladder_chunks(rng)
    for i in range(n):
        if i:
            if profile == "wide":
                r = rng.random()
                depth = depth if r < 0.5 else depth + 1 if r < 0.9 else rng.randint(0, depth)
            elif climb and rng.random() < 0.6:
                depth += 1
            else:
                depth = rng.randint(0, depth + (rng.choice([1, 1, 2, 3]) if jumps else 1))
            depth = min(depth, deepest)
        if profile == "small":
            tokens = rng.randint(0, 400)
        elif profile == "mixed":
            tokens = rng.choice([0, 10, 200, 900, 1500, 2500, 3000])
        elif profile == "large":
            tokens = rng.randint(1000, 3400)
        elif profile == "zero":
            tokens = rng.choice([0, 0, 3])
        elif profile == "wide":
            tokens = rng.randint(300, 1600)
        elif profile == "deep":
            tokens = rng.randint(300, 1100)
        elif profile == "edge":
            tokens = rng.choice([30, 200, 800, 1500, 2200, 2400])
        else:
            tokens = rng.choice([50, 300, 7001, 7600])
        text = "" if tokens == 0 and rng.random() < 0.7 else f"c{i} t{tokens}"
        chunks.append({"chunk_index": base + i * step, "depth": depth, "text": text})
    if rng.random() < 0.1 and n > 1:
        chunks[rng.randrange(n)]["chunk_index"] = chunks[rng.randrange(n)]["chunk_index"]
    rng.shuffle(chunks)
    return chunks


def run_model(chunks, special_debug):
    printed = []
    try:
        return ("ok", model.assemble(chunks, weighted_estimate, MODEL_NAME, special_debug,
                                     printed)), printed
    except Exception as e:
        return ("error", str(e)), printed


def run_fast(chunks, special_debug, capsys):
    try:
        result = ("ok", CS.assemble_chunk_sets(chunks, MODEL_NAME, special_debug))
    except Exception as e:
        assert type(e) is Exception
        result = ("error", str(e))
    return result, capsys.readouterr().out.splitlines()


@pytest.mark.parametrize("seed", range(40))
def test_fast_driver_matches_the_model(seed, monkeypatch, capsys):
    monkeypatch.setattr(q, "estimate_tokens", weighted_estimate)
    rng = random.Random(seed)
    for _ in range(12):
        chunks = random_chunks(rng)
        special_debug = rng.choice([True, False, 1])
        expected = run_model(chunks, special_debug)
        assert run_fast(chunks, special_debug, capsys) == expected, chunks


def test_mended_chains_agree_with_first_found_without_depth_jumps():
    """Without a jump of two levels the nearest enclosing run is the first one found."""
    rng = random.Random(7)
    for _ in range(150):
        n = rng.randint(1, 16)
        depth, chunks = 0, []
        for i in range(n):
            depth = rng.randint(0, depth + 1) if i else 0
            tokens = rng.choice([0, 40, 300, 900, 1800, 2600])
            chunks.append({"chunk_index": i, "depth": depth, "text": f"c{i} t{tokens}"})
        outcomes = []
        for chain in (model.enclosing, model.enclosing_first_found):
            try:
                outcomes.append(model.assemble(chunks, weighted_estimate, MODEL_NAME, False,
                                               [], chain=chain))
            except Exception as e:
                outcomes.append(str(e))
        assert outcomes[0] == outcomes[1], chunks
