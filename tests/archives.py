"""Input archives for the tests, and a private temporary-files location."""
import tempfile
import zipfile

import pytest


def make_zip(path, members, comment):
    """members: name -> text or bytes; a name ending in "/" is a directory entry."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in members.items():
            archive.writestr(name, data)
        if comment is not None:
            archive.comment = comment
    return str(path)


@pytest.fixture
def tmp(tmp_path, monkeypatch):
    """A private temporary-files location; no working directory may be left in it."""
    place = tmp_path / "tmp"
    place.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(place))
    yield place
    assert [p.name for p in place.iterdir()] == []


# The private location of `tmp` (tmp_path/"tmp") in other forms that name the same folder.
TEMPDIR_FORMS = [
    "{root}//tmp",
    "{root}/tmp/.",
    "{root}/tmp/",
    "{root}/./tmp",
    "{root}/tmp/../tmp",
    "/{root}/tmp",            # a leading "//", which normpath keeps
    "tmp",                    # relative to tmp_path, the working directory
    "./tmp",
    "{root}/link/tmp",        # link -> tmp_path
]


def use_tempdir_form(form, tmp_path, monkeypatch):
    """Makes `tempfile.tempdir` name the `tmp` location in `form`; the current directory
    becomes tmp_path."""
    if "link" in form:
        (tmp_path / "link").symlink_to(tmp_path, target_is_directory=True)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(tempfile, "tempdir", form.format(root=tmp_path))
