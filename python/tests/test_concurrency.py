"""Processes and threads on one file: the lock keeps every update, a with block that raises saves
nothing, readers share the file beside a writer, and a document refuses a second thread."""

import os
import subprocess
import sys
import threading

import pytest

import halvet
from conftest import Holder, lock_waiters, read, write

SET_OWN_KEY = """
import sys, halvet
with halvet.open(sys.argv[1], create=True, wait=None) as doc:
    doc.set("workers", "k" + sys.argv[2], sys.argv[2])
"""


def test_200_processes_keep_every_update(folder):
    path = os.path.join(folder, "shared.ini")
    write(path, "; counted\n[workers]\n")
    children = [subprocess.Popen([sys.executable, "-c", SET_OWN_KEY, path, str(i)],
                                 stderr=subprocess.PIPE, text=True) for i in range(200)]
    failures = [(child.wait(), child.stderr.read()) for child in children]
    for child in children:
        child.stderr.close()
    assert [f for f in failures if f != (0, "")] == []
    doc = halvet.loads(read(path))
    assert sorted(doc.keys("workers"), key=lambda k: int(k[1:])) == [f"k{i}" for i in range(200)]
    assert all(doc["workers"][f"k{i}"] == str(i) for i in range(200))
    assert read(path).startswith(b"; counted\n[workers]\n")


def test_a_with_block_that_raises_saves_nothing_and_lets_the_lock_go(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    inode = os.stat(path).st_ino
    with pytest.raises(ZeroDivisionError):
        with halvet.open(path) as doc:
            doc["s"]["a"] = "2"
            doc.set("u", "k", "v")
            assert doc.would_change()
            _ = 1 / 0
    assert read(path) == b"[s]\na=1\n" and os.stat(path).st_ino == inode
    assert doc.closed
    # Released: a writer that tries once gets the file.
    with halvet.open(path, wait=0) as again:
        again["s"]["a"] = "3"
    assert read(path) == b"[s]\na=3\n"


def test_a_created_file_that_a_raising_block_leaves_is_removed(folder):
    path = os.path.join(folder, "new.ini")
    with pytest.raises(KeyError):
        with halvet.open(path, create=True) as doc:
            doc.set("s", "k", "v")
            raise KeyError("stop")
    assert not os.path.exists(path)


def test_readers_share_the_file_beside_a_writer(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    with halvet.open(path, readonly=True) as reader:
        with halvet.open(path, readonly=True, wait=0) as other:
            assert other["s"]["a"] == "1"
        # A writer in another process waits for the readers; with no wait it fails at once.
        child = subprocess.run(
            [sys.executable, "-c",
             "import sys, halvet\n"
             "try:\n"
             "    halvet.open(sys.argv[1], wait=0)\n"
             "except halvet.LockedError as e:\n"
             "    print(e.reason)\n", path],
            capture_output=True, text=True, check=False)
        assert (child.stdout, child.stderr) == ("Locked\n", "")
        assert reader["s"]["a"] == "1"
    with halvet.open(path, wait=0) as writer:
        writer["s"]["a"] = "2"
        # While the writer holds the file, a reader waits, and with no wait fails.
        child = subprocess.run(
            [sys.executable, "-c",
             "import sys, halvet\n"
             "try:\n"
             "    halvet.open(sys.argv[1], readonly=True, wait=0)\n"
             "except halvet.LockedError as e:\n"
             "    print(e.reason)\n", path],
            capture_output=True, text=True, check=False)
        assert (child.stdout, child.stderr) == ("Locked\n", "")
    with halvet.open(path, readonly=True, wait=0) as reader:
        assert reader["s"]["a"] == "2"


def wait_for_a_waiter(path, thread):
    """Returns once the kernel lists a lock waiter on path (the thread blocked in the class's
    wait) or the thread has ended."""
    while lock_waiters(path) == 0 and thread.is_alive():
        thread.join(0.001)


def test_the_lock_wait_releases_the_gil_and_takes_the_file_when_free(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    holder = Holder(path)
    got = {}

    def edit():
        with halvet.open(path, wait=None) as doc:
            doc["s"]["a"] = "2"
            got["read"] = doc["s"]["a"]

    thread = threading.Thread(target=edit)
    thread.start()
    try:
        wait_for_a_waiter(path, thread)
        # This thread runs while the other waits in the class: it does not hold the GIL there.
        assert thread.is_alive() and lock_waiters(path) == 1
    finally:
        holder.release()
    thread.join(60)
    assert not thread.is_alive() and got == {"read": "2"}
    assert read(path) == b"[s]\na=2\n"


def test_a_document_used_by_a_second_thread_at_once_raises_runtime_error(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    doc = halvet.open(path)
    doc["s"]["a"] = "2"
    doc.close()  # the save below then locks the file itself, and waits for the holder
    holder = Holder(path)
    outcome = {}

    def save():
        outcome["saved"] = doc.save()

    thread = threading.Thread(target=save)
    thread.start()
    try:
        wait_for_a_waiter(path, thread)
        assert thread.is_alive()
        with pytest.raises(RuntimeError, match="one thread at a time"):
            doc.get("s", "a")
        with pytest.raises(RuntimeError):
            doc["s"]["a"] = "3"
    finally:
        holder.release()
    thread.join(60)
    assert outcome == {"saved": True}
    assert read(path) == b"[s]\na=2\n"
    assert doc["s"]["a"] == "2"  # usable again once the save is over
