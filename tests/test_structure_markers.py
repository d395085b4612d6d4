"""Second stage of the merge: image markers, the stand-alone marker, image labels; and
the cut of a text at its first page marker."""
import pytest

from structure_helpers import outputs, st  # noqa: F401


def rec(text, indent=0, **extra):
    return dict({"text": text, "indent": indent}, **extra)


def test_image_label_crosses_records(st, capsys):
    kept = st.split_image_markers([rec("A [🖼️ Image 1] B", 4), rec("C", 8),
                                   rec("<🖼️ end of image>", 8), rec("D", 4)])
    assert kept == [
        {"text": "A ", "depth": 4},
        {"text": " B", "depth": 4, "image_label": "image_1"},
        {"text": "C", "depth": 8, "image_label": "image_1"},
        {"text": "D", "depth": 4},
    ]
    assert outputs(capsys) == ["Merged records: 4", "Removed the image markers from the chunks"]


def test_pieces_keep_indent_object_and_table_label(st):
    indent = 10**30  # copied as it is, never read here
    kept = st.split_image_markers([rec("x [🖼️ Image 01] y", indent, table_label="table_2"),
                                   rec("z", 0, table_label=None)])
    assert kept == [
        {"text": "x ", "depth": indent, "table_label": "table_2"},
        {"text": " y", "depth": indent, "table_label": "table_2", "image_label": "image_1"},
        {"text": "z", "depth": 0, "image_label": "image_1"},
    ]
    assert kept[0]["depth"] is indent


@pytest.mark.parametrize("texts, expected", [
    (["[🖼️ Image 1]", "a", "[🖼️ Image 2]", "b"], [("a", "image_1"), ("b", "image_2")]),
    (["  <🖼️ image>  ", "a"], [("a", None)]),
    (["<🖼️ image>>", "<<🖼️ end of image>"], [(">", None), ("<", None)]),
    (["[🖼️ Image 1]", "<🖼️ image>", "a"], [("a", "image_1")]),  # leaves the label as it is
    (["<🖼️ end of image>", "a"], [("a", None)]),
    (["caption [🖼️ Image 4] words", "<🖼️ end of image>x"], [("caption ", None),
                                                              (" words", "image_4"),
                                                              ("x", None)]),
    (["   ", "\t"], []),
])
def test_marker_pieces(st, texts, expected):
    kept = st.split_image_markers([rec(text) for text in texts])
    assert [(piece["text"], piece.get("image_label")) for piece in kept] == expected


def test_notices_and_summary(st, capsys):
    st.split_image_markers([rec("[🖼️ Image 1]"), rec("<🖼️ image>"), rec("<🖼️ end of image>")],
                           True)
    assert outputs(capsys) == [
        "Merged records: 3", "Found an image marker", "Found a stand-alone image marker",
        "Found the end of an image section", "Removed the image markers from the chunks"]
    st.split_image_markers([rec("plain")], 1)
    assert outputs(capsys) == ["Merged records: 1"]


@pytest.mark.parametrize("texts, message", [
    (["a", "[🖼️ Image x]"], 'Image marker splitting failed: Could not read the image number '
     'of "[🖼️ Image x]": no match of the image marker pattern'),
    # The split cuts the stand-alone and end markers out of any text, so a piece that holds
    # one always is exactly that marker; an image marker the pattern misses stays whole.
    (["a [🖼️ Image 1 b]"], 'Image marker splitting failed: Could not read the image number '
     'of "a [🖼️ Image 1 b]": no match of the image marker pattern'),
])
def test_walk_errors(st, capsys, texts, message):
    with pytest.raises(Exception) as info:
        st.split_image_markers([rec(text) for text in texts])
    assert type(info.value) is Exception
    assert str(info.value) == message
    assert outputs(capsys) == [f"Merged records: {len(texts)}"]  # no summary


@pytest.mark.parametrize("merged, error", [
    ([{"indent": 0}], KeyError),
    ([{"text": "a"}], KeyError),
    ([{"text": 5, "indent": 0}], TypeError),
    # a record that cannot be split fails as it is, even after a piece the walk refused
    ([rec("<🖼️ image> and more"), {"text": 5, "indent": 0}], TypeError),
])
def test_split_errors_are_unprefixed(st, merged, error):
    with pytest.raises(error):
        st.split_image_markers(merged)


@pytest.mark.parametrize("content, expected", [
    ("no marker", None),
    ("[📄 Page 3] after", ("", "[📄 Page 3]", " after")),
    ("before [📄 Page 3]", ("before ", "[📄 Page 3]", "")),
    ("a [📄 Page 1] b [📄 Page 2] c", ("a ", "[📄 Page 1]", " b [📄 Page 2] c")),
])
def test_split_at_marker(st, content, expected):
    assert st.split_at_marker(content) == expected


def test_split_at_marker_error(st):
    with pytest.raises(Exception) as info:
        st.split_at_marker(5)
    assert type(info.value) is Exception
    assert str(info.value) == ("Could not split a text at its page marker: expected string or "
                               "bytes-like object, got 'int'")
