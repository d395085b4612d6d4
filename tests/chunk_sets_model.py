"""A plain, step-by-step Python model of the chunk-set assembly.

Every stage is written the slow, literal way (a scan of the whole run list per level
of a chain, a containment test of value sets per kept list, a new collapse and merge
for every budget), so the tests can hold the fast C++ driver against it.
"""

GAP_MARKER = "[…]"
PREVIOUS_SENTINEL = -999
BUDGET_STEP = 10
BUDGET_FACTOR = 1.1


def collapse(records, limit):
    out = []
    run = []

    def close(group):
        if group:
            total = 0
            for r in group:
                total = total + r["token_count"]
            out.append({"start_index": group[-1]["chunk_index"],
                        "end_index": group[0]["chunk_index"],
                        "depth": group[0]["depth"], "token_count": total})

    if len(records) >= 1:
        depth = int(records[0]["depth"])
    for r in records:
        d = int(r["depth"])
        if d != depth:
            close(run)
            run = [r]
            depth = d
            continue
        if run and int(r["chunk_index"]) != int(run[-1]["chunk_index"]) - 1:
            close(run)
            run = [r]
            continue
        run.append(r)
        if sum(int(x["token_count"]) for x in run) > limit:
            close(run[:-1])
            run = [run[-1]]
    close(run)
    return out


def merge(runs, limit):
    out = []
    i = 0
    while i < len(runs):
        cur = runs[i]
        if i + 1 >= len(runs):
            out.append(cur)
            i += 1
            continue
        nxt = runs[i + 1]
        if not int(cur["depth"]) > int(nxt["depth"]):
            out.append(cur)
            i += 1
            continue
        if (int(cur["end_index"]) != int(nxt["start_index"]) - 1
                or not cur["token_count"] + nxt["token_count"] <= limit):
            out.append(cur)
            i += 1
            continue
        out.append({"start_index": cur["start_index"], "end_index": nxt["end_index"],
                    "depth": nxt["depth"],
                    "token_count": cur["token_count"] + nxt["token_count"]})
        i += 2
    return out


def enclosing(run, runs):
    """At each level the nearest shallower run that begins before (largest start)."""
    result = []
    cur = run
    while True:
        best = None
        for a in runs:
            if int(a["depth"]) < int(cur["depth"]) and int(a["start_index"]) < int(cur["start_index"]):
                if best is None or int(a["start_index"]) > int(best["start_index"]):
                    best = a
        if best is None:
            return result
        result.append(best)
        cur = best


def enclosing_first_found(run, runs):
    """The chain as first found in list order, one level per call."""
    for a in runs:
        if int(a["depth"]) < int(run["depth"]) and int(a["start_index"]) < int(run["start_index"]):
            return [a] + enclosing_first_found(a, runs)
    return []


def expand(runs):
    out = []
    for r in runs:
        out.extend(range(int(r["start_index"]), int(r["end_index"]) + 1))
    return sorted(set(out))


def drop_subsets(lists):
    kept = []
    for copy in [sorted(x) for x in lists]:
        values = set(copy)
        if not any(values <= set(k) for k in kept):
            kept.append(copy)
    return kept


def text_by_index(index, records):
    for r in records:
        if int(r["chunk_index"]) == index:
            return str(r["content"])
    return ""


def assemble(chunks, estimate, model_name, special_debug, printed, *, min_set=500,
             max_set=7000, chain=enclosing, retry_oversize=True, stats=None):
    """Returns the chunk sets; `printed` collects the printed lines."""
    printed.append("Assembling chunk sets")
    if not chunks or len(chunks) == 0:
        raise Exception("There are no chunks to assemble into chunk sets")
    ordered = sorted(chunks, key=lambda c: (int(c["depth"]), int(c["chunk_index"])),
                     reverse=True)
    counts = {}
    for c in ordered:
        i = int(c["chunk_index"])
        counts[i] = counts.get(i, 0) + 1
    repeated = [i for i, k in counts.items() if k > 1]
    if repeated:
        raise Exception(f"Chunk index {min(repeated)} appears more than once in the chunk list")
    records = []
    for c in ordered:
        rec = {"chunk_index": c["chunk_index"], "depth": c["depth"], "content": c["text"]}
        rec["token_count"] = estimate(str(c["text"]), model_name)
        records.append(rec)
    largest = max(int(r["token_count"]) for r in records)
    if largest > min_set and special_debug is True:
        printed.append(f"The largest chunk is estimated at {largest} tokens, above the "
                       f"smallest run budget of {min_set} tokens")
    budget = max(min_set, round(largest * BUDGET_FACTOR))
    passes = 0
    try:
        while True:
            while budget > 0:
                passes += 1
                runs = merge(collapse(records, budget), budget)
                largest_total = 0
                for r in runs:
                    total = int(r["token_count"]) + sum(int(a["token_count"])
                                                        for a in chain(r, runs))
                    largest_total = max(largest_total, total)
                if largest_total <= min_set or largest_total <= max_set:
                    break
                budget -= BUDGET_STEP
            candidates = [expand([r] + chain(r, runs)) for r in runs]
            kept = drop_subsets(candidates)
            by_index = sorted(records, key=lambda r: int(r["chunk_index"]))
            sets = []
            notices = []
            oversize = None
            for i, indices in enumerate(kept):
                parts = []
                previous = PREVIOUS_SENTINEL
                for j in indices:
                    if previous != PREVIOUS_SENTINEL and j > previous + 1:
                        parts.append(GAP_MARKER)
                    text = text_by_index(j, by_index)
                    if text:
                        parts.append(text)
                    else:
                        notices.append(f"Chunk {j} has no text; chunk set {i} is built "
                                       f"without it")
                    previous = j
                content = "\n".join(parts)
                tokens = estimate(content, model_name)
                if tokens > max_set:
                    oversize = (i, indices, tokens)
                    break
                sets.append({"set_index": i, "chunk_indices": indices, "content": content})
            if oversize is None:
                printed.extend(notices)
                printed.append(f"Chunk sets built: {len(sets)}")
                if stats is not None:
                    stats.update(budget=budget, passes=passes)
                return sets
            if retry_oversize and budget - BUDGET_STEP > 0:
                budget -= BUDGET_STEP
                continue
            printed.extend(notices)
            i, indices, tokens = oversize
            raise Exception(f"Chunk set {i} (chunks {indices[0]} to {indices[-1]}) is "
                            f"estimated at {tokens} tokens, above the limit of {max_set} tokens")
    except Exception as e:
        raise Exception("Chunk set assembly failed: " + str(e)) from None
