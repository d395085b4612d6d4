"""Timing shared by the benchmark scripts."""
import time


def best_of(repeat, fn):
    """The shortest of `repeat` timed calls of fn(), in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)
