"""What a new user runs first: the sample archive and the script that writes it, the
README's first command, its worked example and its offline guide's example, each run as
the README gives it."""
import ast
import os
import re
import shlex
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import vusk_chunker.quarvel as q
from llm_fixtures import llm_server  # noqa: F401
import whole_runs as W

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
README = (ROOT / "README.md").read_text(encoding="utf-8")
# The variables a user's own shell would not have set: the examples set what they need.
OWN_VARIABLES = ("OPENAI_", "LITELLM_")


def section(title):
    """The README's text below the heading `title` up to the next heading of its level or
    above (lines in code blocks are no headings)."""
    lines, level, fenced = [], None, False
    for line in README.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        heading = None if fenced else re.match(r"(#+) (.*)", line)
        if level is None:
            if heading and heading.group(2) == title:
                level = len(heading.group(1))
            continue
        if heading and len(heading.group(1)) <= level:
            break
        lines.append(line + "\n")
    assert level is not None, title
    return "".join(lines)


def code_blocks(text, language):
    return re.findall(r"^```" + language + r"\n(.*?)^```", text, re.M | re.S)


def members(path):
    with zipfile.ZipFile(path) as archive:
        return ({info.filename: archive.read(info) for info in archive.infolist()},
                archive.comment)


def user_environment(**settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith(OWN_VARIABLES)}
    env.update(settings)
    return env


def test_the_script_writes_the_committed_archive(tmp_path):
    made = []
    for name in ("first.zip", "second.zip"):
        subprocess.run([sys.executable, str(EXAMPLES / "make_tides.py"), str(tmp_path / name)],
                       check=True, capture_output=True, timeout=60)
        made.append((tmp_path / name).read_bytes())
    assert made[0] == made[1]
    assert members(tmp_path / "first.zip") == members(EXAMPLES / "tides.zip")
    files, comment = members(EXAMPLES / "tides.zip")
    assert comment == b'{"file_type": "pdf"}'
    assert sorted(files) == ["content.txt", "tables/table_1.html"]


def test_the_worked_example_gives_what_the_readme_shows(llm_server):
    text = section("A worked example")
    call, chunks_shown, set_shown = code_blocks(text, "python")
    assert "examples/tides.zip" in call
    llm_server.respond_with(W.careful_answer)
    result = q.process(str(EXAMPLES / "tides.zip"), {"provider": "openai", "model": "gpt-4o-mini"})
    chunks = result["chunks"]
    shown = [ast.literal_eval(line) for line in chunks_shown.splitlines() if line != "..."]
    assert [chunks[c["chunk_index"]] for c in shown] == shown
    assert len(chunks) == shown[-1]["chunk_index"] + 1
    assert len(result["chunk_sets"]) == 2
    assert result["chunk_sets"][1] == ast.literal_eval(set_shown)
    assert len(llm_server.requests) == 2


def first_command():
    """The python line of the README's first shell block, and the key it exports."""
    (block, *_) = code_blocks(section("On a fresh machine"), "sh")
    lines = block.splitlines()
    assert "export OPENAI_API_KEY=sk-..." in lines
    (command,) = [line for line in lines if line.startswith("python ")]
    return shlex.split(command)[1:]


# The cost map from litellm's package: the test suite never reaches for the network.
OFFLINE = {"LITELLM_LOCAL_MODEL_COST_MAP": "True"}


def test_the_first_command_gives_a_result_with_a_key(llm_server):
    llm_server.respond_with(W.careful_answer)
    env = user_environment(OPENAI_API_KEY="sk-test", OPENAI_API_BASE=llm_server.base_url,
                           **OFFLINE)
    proc = subprocess.run([sys.executable, *first_command()], cwd=ROOT, env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    result = ast.literal_eval(proc.stdout.splitlines()[-1])
    assert [c["text"] for c in result["chunks"][:2]] == ["Tide Tables", "Reading the table"]
    assert [r["body"]["model"] for r in llm_server.requests] == ["gpt-4o-mini"] * 2


def test_the_first_command_without_a_key_ends_in_the_pipeline_error():
    proc = subprocess.run([sys.executable, *first_command()], cwd=ROOT,
                          env=user_environment(**OFFLINE), capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 1
    last = proc.stderr.splitlines()[-1]
    assert last.startswith("Exception: Document processing failed: The text request failed: "
                           "litellm."), last
    assert "Missing credentials" in last and "OPENAI_API_KEY" in last, last


def test_the_offline_guide_example_runs_as_written(llm_server):
    (example,) = code_blocks(section("Offline and local models"), "python")
    assert example.count("http://127.0.0.1:8000/v1") == 1
    llm_server.respond_with(W.careful_answer)
    proc = subprocess.run([sys.executable, "-c",
                           example.replace("http://127.0.0.1:8000/v1", llm_server.base_url)],
                          cwd=ROOT, env=user_environment(), capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    # No warning, banner or price-list fetch: nothing on standard error.
    assert proc.stderr == ""
    out = proc.stdout.splitlines()
    assert "Token budget for SmolLM2-360M-Instruct: 3276" in out
    assert out[-1] == "11 chunks in 2 chunk sets"
    assert [r["body"]["model"] for r in llm_server.requests] == ["SmolLM2-360M-Instruct"] * 2
