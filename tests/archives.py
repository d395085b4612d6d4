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
