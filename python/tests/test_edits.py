"""The tool's edit cases again through the module: the file's bytes after each, and the bytes
that a refused edit leaves as they were."""

import os

import pytest

import halvet
from conftest import read, write

SETTINGS = "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n"


def set_(*pairs):
    def edit(doc):
        section, rest = pairs[0], pairs[1:]
        for i in range(0, len(rest), 2):
            doc.set(section, rest[i], rest[i + 1])

    return edit


def delete(section, *keys):
    def edit(doc):
        if not keys:
            doc.delete(section)
        for key in keys:
            doc.delete(section, key)

    return edit


# (name, before, edit, after, options)
EDITS = [
    ("set-replaces-the-value", SETTINGS, set_("s", "a", "9"),
     "; settings\r\n[s]\r\na=9\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n", {}),
    ("set-adds-a-key-after-the-last-key", SETTINGS, set_("s", "z", "26"),
     "; settings\r\n[s]\r\na=1\r\nb=2\r\nz=26\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n", {}),
    ("set-adds-a-section-at-the-end", SETTINGS, set_("u", "x", "y"),
     "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n\r\n[u]\r\nx=y\r\n", {}),
    ("set-takes-dashes-as-they-are", SETTINGS, set_("-s", "--k", "-1"),
     "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n\r\n[-s]\r\n--k=-1\r\n",
     {}),
    ("set-keeps-the-line-ends-and-the-missing-last-one", "; c\n[s]\na=1", set_("s", "a", "2"),
     "; c\n[s]\na=2", {}),
    ("set-exact-changes-only-its-line",
     "; c\n[s]\na=1\n; about b\nb=2\n  continued\n\n[t]\nc=3\n", set_("s", "b", "9"),
     "; c\n[s]\na=1\n; about b\nb=9\n  continued\n\n[t]\nc=3\n", {"exact": True}),
    ("set-of-a-continued-value-replaces-its-lines",
     "; c\n[s]\na=1\n; about b\nb=2\n  continued\n\n[t]\nc=3\n", set_("s", "b", "9"),
     "; c\n[s]\na=1\n; about b\nb=9\n\n[t]\nc=3\n", {}),
    ("set-adds-a-key-right-after-the-last-key-line", "[s]\na=1\n;b=example\n\n[t]\n",
     set_("s", "b", "2"), "[s]\na=1\nb=2\n;b=example\n\n[t]\n", {}),
    ("set-on-a-zero-byte-file", "", set_("s", "k", "v"), "[s]\nk=v\n", {}),
    ("set-keeps-the-blanks-around-equals", "[PHP]\nmemory_limit = 128M\n",
     set_("PHP", "memory_limit", "256M"), "[PHP]\nmemory_limit = 256M\n", {}),
    ("set-with-the-case-ignored-keeps-the-file's-spelling", "[PHP]\nMemory_Limit = 1\n",
     set_("php", "memory_limit", "2"), "[PHP]\nMemory_Limit = 2\n", {"ignore_case": True}),
    ("set-replaces-the-last-namesake", "[s]\nk=1\nk=2\n", set_("s", "k", "3"),
     "[s]\nk=1\nk=3\n", {}),
    ("set-with-first-replaces-the-first-namesake", "[s]\nk=1\nk=2\n", set_("s", "k", "3"),
     "[s]\nk=3\nk=2\n", {"first": True}),
    ("set-keeps-a-utf8-mark", "\ufeff[s]\r\nk=1\r\n", set_("s", "k", "2"),
     "\ufeff[s]\r\nk=2\r\n", {}),
    ("delete-removes-the-key", SETTINGS, delete("s", "a"),
     "; settings\r\n[s]\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n", {}),
    ("delete-of-the-last-key-keeps-the-header", SETTINGS, delete("t", "c"),
     "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\n", {}),
    ("delete-removes-the-section", SETTINGS, delete("t"),
     "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n", {}),
    ("delete-of-the-key-dash-dash", "[s]\r\na=1\r\n--=2\r\n", delete("s", "--"),
     "[s]\r\na=1\r\n", {}),
    ("set-of-several-keys", SETTINGS, set_("s", "a", "9", "z", "26", "b", "8"),
     "; settings\r\n[s]\r\na=9\r\nb=8\r\nz=26\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n", {}),
    ("set-of-a-key-twice-keeps-the-last-value", SETTINGS, set_("t", "c", "4", "c", "5"),
     "; settings\r\n[s]\r\na=1\r\nb=2\r\n; end of s\r\n\r\n[t]\r\nc=5\r\n", {}),
    ("set-of-several-keys-of-a-new-section", "[s]\na=1\n", set_("n", "x", "1", "y", "2"),
     "[s]\na=1\n\n[n]\nx=1\ny=2\n", {}),
    ("delete-of-several-keys", SETTINGS, delete("s", "b", "a"),
     "; settings\r\n[s]\r\n; end of s\r\n\r\n[t]\r\nc=3\r\n", {}),
    ("delete-removes-every-section-of-the-name", "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n[s]\r\n",
     delete("s"), "\r\n[t]\r\nb=2\r\n", {}),
]


@pytest.mark.parametrize("before,edit,after,options",
                         [case[1:] for case in EDITS], ids=[case[0] for case in EDITS])
def test_an_edit_saves_exactly_these_bytes(folder, before, edit, after, options):
    path = os.path.join(folder, "app.ini")
    write(path, before)
    with halvet.open(path, **options) as doc:
        edit(doc)
        assert doc.would_change()
    assert read(path) == after.encode()
    # The same edit again writes nothing: the file keeps its inode.
    inode = os.stat(path).st_ino
    with halvet.open(path, **options) as doc:
        edit_again = edit
        try:
            edit_again(doc)
        except KeyError:
            pass  # a delete finds nothing the second time
        assert not doc.would_change()
        assert doc.diff() == ""
    assert os.stat(path).st_ino == inode
    # In memory, the same bytes.
    doc = halvet.loads(before, **options)
    edit(doc)
    assert doc.dumps() == after


def test_a_utf16_file_stays_utf16(folder):
    path = os.path.join(folder, "u.ini")
    before = "\ufeff[s]\r\n名=1\r\n".encode("utf-16-le")
    write(path, before)
    with halvet.open(path) as doc:
        assert doc["s"]["名"] == "1"
        doc["s"]["名"] = "2"
        assert doc.dumps() == "\ufeff[s]\r\n名=2\r\n"
    assert read(path) == "\ufeff[s]\r\n名=2\r\n".encode("utf-16-le")


def test_bytes_that_are_not_utf8_come_back_as_they_were(folder):
    path = os.path.join(folder, "latin1.ini")
    write(path, b"[s]\n\xe9t\xe9=caf\xe9\nk=1\n")
    with halvet.open(path) as doc:
        key = b"\xe9t\xe9".decode("utf-8", "surrogateescape")
        assert doc["s"][key] == b"caf\xe9".decode("utf-8", "surrogateescape")
        doc["s"][key] = b"th\xe9".decode("utf-8", "surrogateescape")
    assert read(path) == b"[s]\n\xe9t\xe9=th\xe9\nk=1\n"


def test_create_makes_the_file_and_removes_it_when_nothing_was_saved(folder):
    path = os.path.join(folder, "new.ini")
    with halvet.open(path, create=True) as doc:
        assert doc.diff() == ""
    assert not os.path.exists(path)
    with halvet.open(path, create=True) as doc:
        doc.set("app", "greeting", "hello")
        assert doc.diff() == "--- /dev/null\n+++ b/" + path + "\n@@ -0,0 +1,2 @@\n+[app]\n+greeting=hello\n"
    assert read(path) == b"[app]\ngreeting=hello\n"


def test_save_returns_whether_it_wrote_and_diff_follows_the_saves(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    with halvet.open(path) as doc:
        assert doc.save() is False
        doc["s"]["a"] = "2"
        assert doc.save() is True
        assert read(path) == b"[s]\na=2\n"
        assert not doc.would_change() and doc.save() is False
        doc["s"]["a"] = "2"
        assert not doc.would_change()
        doc["s"]["a"] = "3"
        assert doc.diff() == f"--- a/{path}\n+++ b/{path}\n@@ -1,2 +1,2 @@\n [s]\n-a=2\n+a=3\n"
    assert read(path) == b"[s]\na=3\n"


REFUSED = [
    ("value-with-a-line-feed", ("s", "a", "x\ny"), "value", "LineBreak"),
    ("value-with-a-carriage-return", ("s", "a", "x\r"), "value", "LineBreak"),
    ("key-with-a-line-end", ("s", "a\r\nb", "1"), "key", "LineBreak"),
    ("section-with-a-line-end", ("s]\n[t", "a", "1"), "section", "LineBreak"),
    ("key-with-an-equals-sign", ("s", "a=b", "c"), "key", "EqualsInKey"),
    ("key-that-starts-a-comment", ("s", ";a", "1"), "key", "CommentKey"),
    ("key-and-value-that-make-a-header", ("s", "[a", "b]"), "key", "HeaderLine"),
    ("value-with-blanks-at-its-ends", ("s", "a", " 1"), "value", "Blank"),
    ("key-with-blanks-at-its-ends", ("s", "a\t", "1"), "key", "Blank"),
    ("section-with-blanks-at-its-ends", ("s ", "a", "1"), "section", "Blank"),
    ("key-that-starts-a-hash-comment", ("s", "#a", "1"), "key", "CommentKey"),
]


@pytest.mark.parametrize("setting,argument,refusal", [c[1:] for c in REFUSED],
                         ids=[c[0] for c in REFUSED])
def test_a_refused_text_changes_nothing(folder, setting, argument, refusal):
    path = os.path.join(folder, "app.ini")
    before = b"; c\n[s]\na=1\n[t]"
    write(path, before)
    inode = os.stat(path).st_ino
    with halvet.open(path) as doc:
        with pytest.raises(halvet.RefusedError) as raised:
            doc.set(*setting)
        assert isinstance(raised.value, ValueError)
        assert (raised.value.argument, raised.value.refusal) == (argument, refusal)
        assert raised.value.reason == "TextRefused"
        assert not doc.would_change()
    assert read(path) == before and os.stat(path).st_ino == inode


def test_refusals_name_the_text_as_the_tool_does():
    doc = halvet.loads("[s]\na=1\n")
    with pytest.raises(halvet.RefusedError, match=r'^key "k": a value cannot hold a line break'):
        doc.set("s", "k", "two\nlines")
    with pytest.raises(halvet.RefusedError, match=r'^section " s": a section name cannot begin'):
        doc.set(" s", "k", "v")
    with pytest.raises(halvet.RefusedError, match=r'^key "a=b": a key name cannot hold "="'):
        halvet.loads("[s]\n", exact=True).set("s", "a=b", "c")
