"""The import sequence, each case in a fresh interpreter."""
import json
import os
import shutil
import subprocess
import sys

import pytest

import vusk_chunker

GUARD = "vusk_chunker_env_managed"
NOTICE = "Loaded OpenAI credential from the settings file: OPENAI_API_KEY"

# Reports what the import did as one JSON line.
REPORT = """
import json, os, sys, traceback
out = {}
try:
    import vusk_chunker.quarvel as q
    out["ok"] = True
except BaseException as e:
    out["ok"] = False
    out["type"] = type(e).__name__
    out["message"] = str(e)
    out["frames"] = [f.name for f in traceback.extract_tb(e.__traceback__)]
out["registered"] = "vusk_chunker.quarvel" in sys.modules
out["loaded"] = sorted(m for m in ("os", "sys", "json", "re", "glob", "zipfile", "shutil",
                       "tempfile", "collections", "litellm", "pandas", "tiktoken", "bs4")
                       if m in sys.modules)
out["key"] = os.environ.get("OPENAI_API_KEY")
print("REPORT " + json.dumps(out))
"""


def report(proc):
    lines = proc.stdout.splitlines()
    assert lines and lines[-1].startswith("REPORT "), proc.stdout + proc.stderr
    return lines[:-1], json.loads(lines[-1][len("REPORT "):])


@pytest.fixture
def env_clean(monkeypatch):
    monkeypatch.delenv("OPENAI_API_KEY", raising=False)


def fake_package(root, name, body):
    pkg = root / name
    pkg.mkdir(parents=True)
    (pkg / "__init__.py").write_text(body)
    return root


def test_missing_library_fails_the_import(tmp_path, env_clean):
    # Only the standard library and a copy of the package (-S: no site-packages), so
    # litellm is really not installed.
    site = tmp_path / "site"
    shutil.copytree(os.path.dirname(vusk_chunker.__file__), site / "vusk_chunker")
    (tmp_path / ".env").write_text("OPENAI_API_KEY=from-file\n")
    code = "import sys; sys.path[:0] = [%r]\n" % str(site) + REPORT
    proc = subprocess.run([sys.executable, "-S", "-c", code], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60)
    lines, out = report(proc)
    assert out["ok"] is False
    assert out["type"] == "ModuleNotFoundError"
    assert out["message"] == "No module named 'litellm'"
    assert out["frames"][-1] == "init vusk_chunker.quarvel"
    assert out["registered"] is False
    assert out["loaded"] == ["collections", "glob", "json", "os", "re", "shutil", "sys",
                             "tempfile", "zipfile"]
    assert out["key"] is None and lines == []


@pytest.mark.parametrize("package,body,error_type,message", [
    ("litellm", "raise RuntimeError('litellm broke')", "RuntimeError", "litellm broke"),
    ("litellm", "import not_a_real_dependency", "ModuleNotFoundError",
     "No module named 'not_a_real_dependency'"),
    ("bs4", "", "ImportError", "cannot import name BeautifulSoup"),
])
def test_failing_library_passes_its_error_unchanged(tmp_path, python, env_clean, package,
                                                    body, error_type, message):
    fakes = fake_package(tmp_path / "fakes", package, body)
    (tmp_path / ".env").write_text("OPENAI_API_KEY=from-file\n")
    lines, out = report(python(REPORT, cwd=tmp_path, path_first=[fakes]))
    assert (out["ok"], out["type"], out["message"]) == (False, error_type, message)
    assert "init vusk_chunker.quarvel" in out["frames"]
    assert out["registered"] is False
    # the settings load comes after every import, so it never ran
    assert out["key"] is None and lines == []
    if package == "litellm":
        assert "pandas" not in out["loaded"] and "tiktoken" not in out["loaded"]


def test_settings_file_of_the_working_directory(tmp_path, python, env_clean):
    for name, value in (("a", "alpha"), ("b", "beta")):
        (tmp_path / name).mkdir()
        (tmp_path / name / ".env").write_text(f"OPENAI_API_KEY={value}\n")
    outputs = [report(python(REPORT, cwd=tmp_path / d, env={"OPENAI_API_KEY": "preset"}))
               for d in ("a", "b")]
    assert [o[1]["key"] for o in outputs] == ["alpha", "beta"]
    assert all(o[0] == [NOTICE] for o in outputs)


def test_no_settings_file_imports_silently(tmp_path, python, env_clean):
    lines, out = report(python(REPORT, cwd=tmp_path))
    assert out["ok"] and out["registered"] and lines == [] and out["key"] is None


@pytest.mark.parametrize("guard_value", ["None", "type(sys)('guard')"])
def test_guarding_module_skips_the_settings_file(tmp_path, python, env_clean, guard_value):
    (tmp_path / ".env").write_text("OPENAI_API_KEY=from-file\nnot a setting\n")
    script = f"import sys\nsys.modules[{GUARD!r}] = {guard_value}\n" + REPORT
    lines, out = report(python(script, cwd=tmp_path))
    assert out["ok"] and lines == [] and out["key"] is None


def test_guard_removed_before_import_does_not_block(tmp_path, python, env_clean):
    (tmp_path / ".env").write_text("OPENAI_API_KEY=from-file\n")
    script = f"import sys\nsys.modules[{GUARD!r}] = None\ndel sys.modules[{GUARD!r}]\n" + REPORT
    lines, out = report(python(script, cwd=tmp_path))
    assert out["key"] == "from-file" and lines == [NOTICE]


def test_malformed_settings_fail_the_import_and_a_retry_runs_it_all_again(tmp_path, python,
                                                                          env_clean):
    (tmp_path / ".env").write_text("OPENAI_API_KEY=first\nbroken line\n")
    script = """
        import os, sys, traceback
        try:
            import vusk_chunker.quarvel
        except ValueError as e:
            print("error:", e)
            print("frames:", [f.name for f in traceback.extract_tb(e.__traceback__)][-1])
        print("registered:", "vusk_chunker.quarvel" in sys.modules)
        print("key:", os.environ["OPENAI_API_KEY"])
        open(".env", "w").write("OPENAI_API_KEY=second\\n")
        import vusk_chunker.quarvel as q
        print("key:", os.environ["OPENAI_API_KEY"], callable(q.process))
        open(".env", "w").write("OPENAI_API_KEY=third\\n")
        import vusk_chunker.quarvel as again
        print("same:", again is q, os.environ["OPENAI_API_KEY"])
    """
    assert python(script, cwd=tmp_path).stdout.splitlines() == [
        NOTICE,
        "error: need more than 1 value to unpack",
        "frames: init vusk_chunker.quarvel",
        "registered: False",
        "key: first",
        NOTICE,
        "key: second True",
        "same: True second",
    ]


def test_settings_directory_fails_with_the_open_error(tmp_path, python, env_clean):
    (tmp_path / ".env").mkdir()
    lines, out = report(python(REPORT, cwd=tmp_path))
    assert (out["ok"], out["type"], out["registered"]) == (False, "IsADirectoryError", False)


def test_already_loaded_library_is_taken_from_the_registry(tmp_path, python, env_clean):
    script = """
        import tiktoken
        tiktoken.loaded_before = True
        import vusk_chunker.quarvel as q
        print(q._tiktoken is tiktoken, q._tiktoken.loaded_before)
    """
    assert python(script, cwd=tmp_path).stdout.split() == ["True", "True"]


def test_missing_builtin_fails_the_first_step(tmp_path, python, env_clean):
    script = """
        import builtins, sys
        saved = builtins.enumerate
        del builtins.enumerate
        try:
            import vusk_chunker.quarvel
        except NameError as e:
            error = e
        builtins.enumerate = saved
        print(type(error).__name__, error, "litellm" in sys.modules,
              "vusk_chunker.quarvel" in sys.modules, sep="|")
    """
    assert python(script, cwd=tmp_path).stdout.splitlines() == [
        "NameError|name 'enumerate' is not defined|False|False"]
