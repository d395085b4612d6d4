"""The settings-file loader, called directly."""
import os

import pytest

import vusk_chunker.quarvel as q

KEYS = ("OPENAI_API_KEY", "ANTHROPIC_API_KEY", "AZURE_API_KEY")
NOTICE = {
    "OPENAI_API_KEY": "Loaded OpenAI credential from the settings file: OPENAI_API_KEY",
    "ANTHROPIC_API_KEY": "Loaded Anthropic credential from the settings file: ANTHROPIC_API_KEY",
    "AZURE_API_KEY": "Loaded Azure credential from the settings file: AZURE_API_KEY",
}


@pytest.fixture
def clean_env(monkeypatch):
    for key in KEYS + ("OTHER", " OPENAI_API_KEY ", "openai_api_key"):
        monkeypatch.delenv(key, raising=False)
    return monkeypatch


def write(tmp_path, text, newline="\n"):
    path = tmp_path / "settings"
    path.write_bytes(text.replace("\n", newline).encode())
    return str(path)


@pytest.mark.parametrize("text,notices,env", [
    ("", [], {}),
    ("\n   \n# OPENAI_API_KEY=x\n#no equals\n", [], {}),
    ("OPENAI_API_KEY=abc\n", ["OPENAI_API_KEY"], {"OPENAI_API_KEY": "abc"}),
    ("   OPENAI_API_KEY=abc   \n", ["OPENAI_API_KEY"], {"OPENAI_API_KEY": "abc"}),
    # blanks around "=" stay in the key, which is then not recognised
    ("OPENAI_API_KEY = abc\n", [], {"OPENAI_API_KEY": None}),
    ("ANTHROPIC_API_KEY=\n", ["ANTHROPIC_API_KEY"], {"ANTHROPIC_API_KEY": ""}),
    ("AZURE_API_KEY=a=b\n", ["AZURE_API_KEY"], {"AZURE_API_KEY": "a=b"}),
    ('OPENAI_API_KEY="q" # note\n', ["OPENAI_API_KEY"], {"OPENAI_API_KEY": '"q" # note'}),
    ("OTHER=1\n=orphan\nopenai_api_key=x\n", [], {"OTHER": None, "openai_api_key": None}),
    ("OPENAI_API_KEY=one\nAZURE_API_KEY=z\nOPENAI_API_KEY=two\n",
     ["OPENAI_API_KEY", "AZURE_API_KEY", "OPENAI_API_KEY"],
     {"OPENAI_API_KEY": "two", "AZURE_API_KEY": "z"}),
    ("  # not a comment = so a setting\n", [], {}),
])
@pytest.mark.parametrize("newline", ["\n", "\r\n"])
def test_loader_lines(tmp_path, capsys, clean_env, text, notices, env, newline):
    assert q.load_env_file(write(tmp_path, text, newline)) is None
    assert capsys.readouterr().out.splitlines() == [NOTICE[k] for k in notices]
    for key, value in env.items():
        assert os.environ.get(key) == value


def test_file_value_replaces_a_set_variable(tmp_path, capsys, clean_env):
    clean_env.setenv("OPENAI_API_KEY", "before")
    q.load_env_file(write(tmp_path, "OPENAI_API_KEY=after\n"))
    assert os.environ["OPENAI_API_KEY"] == "after"


def test_the_value_is_never_printed(tmp_path, capsys, clean_env):
    q.load_env_file(write(tmp_path, "OPENAI_API_KEY=sk-secret-value\n"))
    assert "sk-secret-value" not in capsys.readouterr().out


@pytest.mark.parametrize("line", ["  # remark", "NOEQUALS"])
def test_malformed_line_ends_the_load(tmp_path, capsys, clean_env, line):
    path = write(tmp_path, f"OPENAI_API_KEY=first\n{line}\nAZURE_API_KEY=never\n")
    with pytest.raises(ValueError) as info:
        q.load_env_file(path)
    assert str(info.value) == "need more than 1 value to unpack"
    assert os.environ["OPENAI_API_KEY"] == "first"
    assert "AZURE_API_KEY" not in os.environ
    assert capsys.readouterr().out.splitlines() == [NOTICE["OPENAI_API_KEY"]]


def test_missing_path_is_skipped_silently(tmp_path, capsys, clean_env):
    assert q.load_env_file(str(tmp_path / "nothing-here")) is None
    assert capsys.readouterr().out == ""


def test_directory_fails_with_the_open_error(tmp_path, clean_env):
    with pytest.raises(IsADirectoryError):
        q.load_env_file(str(tmp_path))


def test_undecodable_file_stops_the_load(tmp_path, clean_env):
    import locale
    if locale.getpreferredencoding(False).lower().replace("-", "") != "utf8":
        pytest.skip("needs a UTF-8 default encoding")
    path = tmp_path / "settings"
    path.write_bytes(b"OPENAI_API_KEY=ok\n" + b"AZURE_API_KEY=\xff\n" * 10000)
    with pytest.raises(UnicodeDecodeError):
        q.load_env_file(str(path))
    assert "AZURE_API_KEY" not in os.environ


def test_a_notice_that_cannot_be_printed_leaves_its_variable_unset(tmp_path, clean_env):
    error = RuntimeError("stdout gone")

    def broken_print(*args):
        raise error
    clean_env.setattr(q, "_print", broken_print)
    with pytest.raises(RuntimeError) as info:
        q.load_env_file(write(tmp_path, "OTHER=1\nAZURE_API_KEY=z\nOPENAI_API_KEY=never\n"))
    assert info.value is error
    assert "AZURE_API_KEY" not in os.environ and "OPENAI_API_KEY" not in os.environ
