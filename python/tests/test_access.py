"""Access in Python's way: the section views, lookups, iteration, deletion, the typed reads and
the grammar's switches, on texts in memory."""

import pytest

import halvet

PHP = """; about
[PHP]
memory_limit = 128M
engine = On
precision = 14
ratio = 1.5
Short_Open_Tag = Off
; a continued value
listing = a
  b
[Date]
date.timezone = UTC
[PHP]
engine = Off
extra = 1
"""


def test_views_get_and_contains():
    doc = halvet.loads(PHP)
    assert doc["PHP"]["memory_limit"] == "128M"
    assert doc["PHP"]["engine"] == "Off"  # the last namesake is in effect
    assert doc["PHP"]["listing"] == "a\nb"
    assert doc.get("PHP", "missing") is None and doc.get("PHP", "missing", "x") == "x"
    assert doc.get("nowhere", "k", "d") == "d"
    assert doc.get_all("PHP", "engine") == ["On", "Off"]
    assert doc.get_all("PHP", "nothing") == []
    assert "PHP" in doc and "php" not in doc and 3 not in doc
    assert "memory_limit" in doc["PHP"] and "nothing" not in doc["PHP"]
    with pytest.raises(KeyError):
        doc["nowhere"]
    with pytest.raises(KeyError):
        doc["PHP"]["nothing"]
    assert doc["Date"].get("date.timezone") == "UTC"
    assert dict(doc["Date"]) == {"date.timezone": "UTC"}


def test_iteration_in_file_order_each_name_once():
    doc = halvet.loads(PHP)
    assert list(doc) == ["PHP", "Date"] == doc.sections() and len(doc) == 2
    # The keys of the section in effect: the last [PHP].
    assert doc.keys("PHP") == ["engine", "extra"] == list(doc["PHP"])
    assert len(doc["PHP"]) == 2
    with pytest.raises(KeyError):
        doc.keys("nowhere")
    first = halvet.loads(PHP, first=True)
    assert first.keys("PHP") == ["memory_limit", "engine", "precision", "ratio",
                                 "Short_Open_Tag", "listing"]
    assert first["PHP"]["engine"] == "On"
    assert halvet.loads("k=top\n[s]\na=1\n").sections() == ["", "s"]


def test_assignment_and_deletion():
    doc = halvet.loads("[s]\na=1\nb=2\n; kept\n[t]\nc=3\n")
    doc["s"]["a"] = "9"
    doc["s"]["new"] = "x"
    del doc["s"]["b"]
    del doc["t"]
    assert doc.dumps() == "[s]\na=9\nnew=x\n; kept\n"
    with pytest.raises(KeyError):
        del doc["s"]["b"]
    with pytest.raises(KeyError):
        del doc["t"]
    with pytest.raises(KeyError):
        doc.delete("s", "b")
    with pytest.raises(TypeError):
        doc["s"]["k"] = 3
    doc.set("fresh", "k", "v")
    assert doc["fresh"]["k"] == "v"


def test_typed_reads():
    doc = halvet.loads(PHP)
    assert doc.get_bool("PHP", "engine") is False
    assert doc.get_bool("PHP", "Short_Open_Tag") is False
    assert doc.get_int("PHP", "memory_limit") == 128 * 1024 * 1024
    assert doc.get_int("PHP", "precision") == 14
    assert doc.get_float("PHP", "ratio") == 1.5
    assert doc.get_int("PHP", "missing", 7) == 7 and doc.get_bool("PHP", "missing") is None
    with pytest.raises(ValueError, match='key "ratio" in section "PHP": "1.5" is not a 64-bit'):
        doc.get_int("PHP", "ratio")
    with pytest.raises(ValueError, match="boolean"):
        doc.get_bool("Date", "date.timezone", True)
    big = halvet.loads("[n]\nhuge=99999999999999999999\n")
    with pytest.raises(ValueError, match="out of range"):
        big.get_int("n", "huge")


def test_the_switches():
    doc = halvet.loads(PHP)
    assert not doc.exact and not doc.ignore_case and not doc.first
    assert doc.get("php", "MEMORY_LIMIT") is None
    doc.ignore_case = True
    assert doc.get("php", "MEMORY_LIMIT") == "128M" and "php" in doc
    assert doc["php"]["short_open_tag"] == "Off"
    doc.first = True
    assert doc["PHP"]["engine"] == "On"
    exact = halvet.loads(PHP, dialect="exact")
    assert exact.exact and exact.get("PHP", "memory_limit ") == " 128M"
    assert exact.get("PHP", "memory_limit") is None
    assert exact.get("PHP", "engine ") == " On"  # the first namesake
    assert halvet.loads(PHP, exact=True).exact
    assert not halvet.loads(PHP, dialect="common").exact
    with pytest.raises(ValueError):
        halvet.loads(PHP, dialect="common", exact=True)


def test_dumps_and_diff_in_memory():
    doc = halvet.loads("[s]\r\na=1\r\nlast=x")
    assert doc.dumps() == "[s]\r\na=1\r\nlast=x" and doc.diff() == "" and not doc.would_change()
    doc["s"]["last"] = "y"
    assert doc.dumps_bytes() == b"[s]\r\na=1\r\nlast=y"
    assert doc.diff() == ("--- a/<string>\n+++ b/<string>\n@@ -1,3 +1,3 @@\n [s]\r\n a=1\r\n"
                          "-last=x\n\\ No newline at end of file\n"
                          "+last=y\n\\ No newline at end of file\n")
    assert halvet.loads(b"[s]\na=1\n")["s"]["a"] == "1"
    empty = halvet.loads("")
    assert list(empty) == [] and empty.dumps() == "" and not empty.would_change()
