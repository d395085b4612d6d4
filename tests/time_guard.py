"""A time limit inside a test, so that a call which overruns fails instead of hanging
the suite. The alarm is delivered at the next Python-level step, so a test of native
code gives it one (a Python callable the code calls back)."""
import contextlib
import signal


@contextlib.contextmanager
def time_limit(seconds):
    def expired(signum, frame):
        raise TimeoutError(f"the call did not return within {seconds} s")
    previous = signal.signal(signal.SIGALRM, expired)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
