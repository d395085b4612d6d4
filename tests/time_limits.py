"""A time limit inside a test, so that a call that runs far too long fails the test
instead of hanging the suite. The alarm is delivered at the next Python-level step, so a
test of native code gives it one (a Python callable the code calls back)."""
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


@contextlib.contextmanager
def memory_limit(extra_bytes=1 << 30):
    """Caps the address space at what the process maps now plus `extra_bytes`, so that a
    call that reads an endless file (a link to /dev/zero) fails with MemoryError instead of
    taking the machine's memory; an alarm is no help there, as the read never returns to
    Python. Without /proc (not Linux) the call runs uncapped."""
    import resource
    try:
        with open("/proc/self/statm") as statm:
            mapped = int(statm.read().split()[0]) * resource.getpagesize()
    except OSError:
        yield
        return
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    cap = mapped + extra_bytes
    for limit in (soft, hard):
        if limit != resource.RLIM_INFINITY:
            cap = min(cap, limit)
    resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
