"""ensure_directory: creates what is missing, only prints its failures."""
import os
import stat

import pytest

import vusk_chunker._quarvel_stages as stages
import vusk_chunker.quarvel as q

ensure_directory = stages.pipeline.ensure_directory


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.fixture
def umask():
    old = os.umask(0o022)
    yield
    os.umask(old)


class OsWith:
    """The os module with some functions replaced."""

    def __init__(self, **replaced):
        self.__dict__.update(replaced)

    def __getattr__(self, name):
        return getattr(os, name)


def test_three_missing_levels_are_made_under_the_umask(tmp_path, monkeypatch, umask, capsys):
    monkeypatch.chdir(tmp_path)
    assert ensure_directory(os.path.join("a", "b", "c")) is None
    # Never world-writable: the umask decides, for the last level too.
    assert [mode(tmp_path / p) for p in ("a", "a/b", "a/b/c")] == [0o755] * 3
    assert capsys.readouterr().out == ""


def test_an_existing_directory_keeps_its_mode(tmp_path, capsys):
    target = tmp_path / "d"
    target.mkdir(mode=0o700)
    os.chmod(target, 0o700)
    assert ensure_directory(str(target)) is None
    assert mode(target) == 0o700
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("kind", ["file", "dangling link"])
def test_an_existing_entry_is_left_alone(kind, tmp_path, capsys):
    target = tmp_path / "entry"
    if kind == "file":
        target.write_text("keep")
    else:
        target.symlink_to(tmp_path / "nowhere")
    assert ensure_directory(str(target)) is None
    if kind == "file":
        assert target.read_text() == "keep"
    else:
        assert target.is_symlink() and not (tmp_path / "nowhere").exists()
    assert capsys.readouterr().out == ""


def test_failures_are_printed_not_raised(tmp_path, capsys):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    cases = [
        ("", "[Errno 2] No such file or directory: ''"),
        (str(blocker / "sub"), f"[Errno 20] Not a directory: '{blocker / 'sub'}'"),
        (None, "stat: path should be string, bytes, os.PathLike or integer, not NoneType"),
    ]
    for path, error_text in cases:
        assert ensure_directory(path) is None
        assert capsys.readouterr().out == f"Could not create the directory {path}: {error_text}\n"


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write anywhere")
def test_a_parent_without_write_permission(tmp_path, capsys):
    parent = tmp_path / "ro"
    parent.mkdir()
    os.chmod(parent, 0o500)
    try:
        ensure_directory(str(parent / "x"))
    finally:
        os.chmod(parent, 0o700)
    assert capsys.readouterr().out == (
        f"Could not create the directory {parent / 'x'}: [Errno 13] Permission denied: '{parent / 'x'}'\n")


def test_a_directory_made_meanwhile_is_no_failure(tmp_path, monkeypatch, capsys):
    path_module = type("PathNotFound", (), {"exists": staticmethod(lambda p: False)})()
    monkeypatch.setattr(q, "_os", OsWith(path=path_module))
    ensure_directory(str(tmp_path))  # exists, so makedirs raises FileExistsError
    assert capsys.readouterr().out == ""


def test_an_error_without_a_message_is_named_by_its_class(tmp_path, monkeypatch, capsys):
    def makedirs(path):
        raise MemoryError()
    monkeypatch.setattr(q, "_os", OsWith(makedirs=makedirs))
    path = str(tmp_path / "new")
    assert ensure_directory(path) is None
    assert capsys.readouterr().out == f"Could not create the directory {path}: MemoryError\n"


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(1)])
def test_interrupts_pass_through(error, tmp_path, monkeypatch):
    def makedirs(path):
        raise error
    monkeypatch.setattr(q, "_os", OsWith(makedirs=makedirs))
    with pytest.raises(type(error)) as info:
        ensure_directory(str(tmp_path / "new"))
    assert info.value is error


def test_a_failing_failure_line_passes_out(tmp_path, monkeypatch):
    def broken_print(*args):
        raise RuntimeError("stdout gone")
    monkeypatch.setattr(q, "_print", broken_print)
    with pytest.raises(RuntimeError, match="^stdout gone$"):
        ensure_directory("")
