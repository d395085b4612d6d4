import os
import subprocess
import sys
import textwrap

import pytest

import time_limits

# Importing litellm must never reach for the network.
os.environ["LITELLM_LOCAL_MODEL_COST_MAP"] = "True"
# litellm's default mode loads a .env of the working directory on its own import; the
# tests check what the chunking module reads, so that is switched off.
os.environ["LITELLM_MODE"] = "PRODUCTION"


def run_python(script, *, cwd=None, path_first=(), env=None, timeout=120):
    """Runs a dedented script in a fresh interpreter; `path_first` goes before sys.path."""
    code = textwrap.dedent(script)
    if path_first:
        code = "import sys\nsys.path[:0] = %r\n" % [str(p) for p in path_first] + code
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.run([sys.executable, "-c", code], cwd=cwd, env=full_env,
                          capture_output=True, text=True, timeout=timeout)
    return proc


@pytest.fixture
def time_limit():
    """Fails a call that hangs, or takes far longer than it should, instead of hanging the
    suite."""
    with time_limits.time_limit(20):
        yield


@pytest.fixture
def memory_limit():
    """Fails a call that reads without end with MemoryError instead of letting it take the
    machine's memory."""
    with time_limits.memory_limit():
        yield


@pytest.fixture
def python():
    """A fresh interpreter; asserts success unless check=False and returns the process."""
    def run(script, check=True, **kwargs):
        proc = run_python(script, **kwargs)
        if check:
            assert proc.returncode == 0, f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"
        return proc
    return run


def pytest_terminal_summary(terminalreporter):
    """The real-model tests' per-run lines, kept at the end of the output (CI logs them)."""
    fixtures = sys.modules.get("real_model_fixtures")
    lines = getattr(fixtures, "SUMMARY_LINES", None)
    if lines:
        terminalreporter.section("real model runs")
        for line in lines:
            terminalreporter.write_line(line)
