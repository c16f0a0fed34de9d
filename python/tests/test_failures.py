"""The failures of the class's reasons as exceptions: OSError's errno, filename and strerror, the
tool's message, and the file as it was."""

import errno
import io
import os
import stat
import subprocess
import sys

import pytest

import halvet
from conftest import read, write


def test_a_missing_file(folder):
    path = os.path.join(folder, "missing.ini")
    with pytest.raises(halvet.FileError) as raised:
        halvet.open(path)
    error = raised.value
    assert isinstance(error, OSError) and isinstance(error, halvet.Error)
    assert (error.errno, error.filename, error.reason) == (errno.ENOENT, path, "Missing")
    assert error.strerror == os.strerror(errno.ENOENT)
    assert str(error) == f"{path}: cannot read: No such file or directory"
    assert not os.path.exists(path)


def test_a_missing_folder_with_create(folder):
    path = os.path.join(folder, "no", "app.ini")
    with pytest.raises(halvet.FileError) as raised:
        halvet.open(path, create=True)
    assert raised.value.errno == errno.ENOENT
    assert str(raised.value) == f"{path}: cannot write: No such file or directory"


def test_a_folder(folder):
    with pytest.raises(halvet.FileError) as raised:
        halvet.open(folder)
    assert (raised.value.errno, raised.value.reason) == (errno.EISDIR, "Folder")
    assert str(raised.value) == f"{folder}: cannot read: Is a directory"


def test_a_pipe_is_not_a_file(folder):
    path = os.path.join(folder, "fifo")
    os.mkfifo(path)
    with pytest.raises(halvet.FileError) as raised:
        halvet.open(path, wait=0)
    assert (raised.value.errno, raised.value.reason) == (errno.ENXIO, "NotAFile")
    assert str(raised.value) == f"{path}: cannot read: not a regular file"


def test_a_file_locked_by_another_process(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    # The holder is another process: flock(1) keeps the file while it sleeps on its input.
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, os, sys\n"
         "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
         "fcntl.flock(fd, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "sys.stdin.read()\n", path],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        for readonly in (False, True):
            with pytest.raises(halvet.LockedError) as raised:
                halvet.open(path, wait=0, readonly=readonly)
            error = raised.value
            assert isinstance(error, halvet.FileError) and isinstance(error, OSError)
            assert (error.errno, error.reason, error.filename) == (errno.EWOULDBLOCK, "Locked", path)
            assert str(error) == f"{path}: locked by another process"
        with pytest.raises(halvet.LockedError) as raised:
            halvet.open(path, wait=0.05)
        assert str(raised.value) == f"{path}: locked by another process; waited 0.05 s (see wait=)"
    finally:
        holder.communicate("")
    assert read(path) == b"[s]\na=1\n"


def run_as_nobody(code, *args):
    """Runs the Python code in a child process of the user nobody; its result."""
    return subprocess.run([sys.executable, "-c", code, *args], user=65534, group=65534,
                          capture_output=True, text=True, env={**os.environ}, check=False)


SAVE_IN_READ_ONLY_FOLDER = """
import sys, halvet
try:
    with halvet.open(sys.argv[1]) as doc:
        doc["s"]["a"] = "2"
except halvet.FileError as e:
    print(type(e).__name__, e.errno, e.reason, e.filename == sys.argv[1], str(e), sep="|")
"""


def test_a_read_only_folder(folder):
    if os.geteuid() != 0:
        sub = os.path.join(folder, "ro")
        os.mkdir(sub)
        path = os.path.join(sub, "app.ini")
        write(path, "[s]\na=1\n")
        os.chmod(path, 0o444)
        os.chmod(sub, 0o555)
        try:
            with pytest.raises(halvet.FileError) as raised:
                with halvet.open(path) as doc:
                    doc["s"]["a"] = "2"
            assert (raised.value.errno, raised.value.reason) == (errno.EACCES, "Denied")
            assert str(raised.value) == f"{path}: cannot write: Permission denied"
        finally:
            os.chmod(sub, 0o755)
        assert read(path) == b"[s]\na=1\n"
        return
    # Root may write anywhere: the save runs as nobody, in a folder of root's.
    if not os.stat("/").st_mode & stat.S_IXOTH:
        pytest.skip("other users may not search the root folder here (its mode lacks o+x), so "
                    "nothing can be tried as one")
    sub = os.path.join(folder, "ro")
    os.mkdir(sub)
    os.chmod(sub, 0o555)
    path = os.path.join(sub, "app.ini")
    write(path, "[s]\na=1\n")
    os.chmod(path, 0o644)
    inode = os.stat(path).st_ino
    done = run_as_nobody(SAVE_IN_READ_ONLY_FOLDER, path)
    assert done.stderr == ""
    assert done.stdout == (f"FileError|{errno.EACCES}|Denied|True|"
                           f"{path}: cannot write: Permission denied\n")
    assert read(path) == b"[s]\na=1\n" and os.stat(path).st_ino == inode


def test_a_save_after_a_failed_save_keeps_the_edit_and_the_file(folder):
    if os.geteuid() == 0:
        pytest.skip("root writes into a read-only folder; the child of test_a_read_only_folder "
                    "covers the refusal")
    sub = os.path.join(folder, "ro")
    os.mkdir(sub)
    path = os.path.join(sub, "app.ini")
    write(path, "[s]\na=1\n")
    os.chmod(path, 0o444)
    os.chmod(sub, 0o555)
    try:
        doc = halvet.open(path)
        doc["s"]["a"] = "2"
        with pytest.raises(halvet.FileError):
            doc.save()
        assert doc["s"]["a"] == "2" and doc.would_change()
        doc.close()
    finally:
        os.chmod(sub, 0o755)
    assert read(path) == b"[s]\na=1\n"


def test_a_file_that_is_not_utf16_behind_its_mark(folder):
    path = os.path.join(folder, "odd.ini")
    write(path, b"\xff\xfe[\x00s")
    with pytest.raises(halvet.FileError) as raised:
        halvet.open(path)
    assert raised.value.reason == "NotUtf16" and raised.value.errno == errno.EILSEQ
    assert str(raised.value) == (f"{path}: cannot read: not valid UTF-16 (an odd length or an "
                                 "unpaired surrogate)")


def test_a_kernel_file_is_not_saved():
    with pytest.raises(halvet.FileError) as raised:
        with halvet.open("/proc/self/status", readonly=False) as doc:
            doc.set("s", "k", "v")
    assert raised.value.reason == "KernelFile"
    assert str(raised.value).startswith("/proc/self/status: not a settings file: a file of the")


def test_unknown_dialects_are_refused_naming_the_known_ones(folder):
    for call in (lambda: halvet.loads("[s]\n", dialect="ini"),
                 lambda: halvet.open(os.path.join(folder, "x.ini"), dialect="mariadb")):
        with pytest.raises(ValueError, match="known ones are None, 'common', 'exact'"):
            call()


def test_edits_of_a_readonly_document_and_saves_of_loads_are_refused(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    with halvet.open(path, readonly=True) as doc:
        with pytest.raises(io.UnsupportedOperation):
            doc["s"]["a"] = "2"
        with pytest.raises(io.UnsupportedOperation):
            doc.save()
    with pytest.raises(io.UnsupportedOperation):
        halvet.loads("[s]\n").save()
    assert read(path) == b"[s]\na=1\n"


OVER_THE_FILE_SIZE_LIMIT = """
import resource, signal, sys, halvet
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))
try:
    with halvet.open(sys.argv[1]) as doc:
        doc["s"]["a"] = "x" * 100
except halvet.FileError as e:
    print(e.errno, e.reason, str(e), sep="|")
"""


def test_a_save_over_the_file_size_limit(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "; kept\n[s]\na=1\n")
    done = subprocess.run([sys.executable, "-c", OVER_THE_FILE_SIZE_LIMIT, path],
                          capture_output=True, text=True, check=False)
    assert (done.stdout, done.stderr) == (
        f"{errno.EFBIG}|DiskFull|{path}: cannot write: File too large\n", "")
    assert read(path) == b"; kept\n[s]\na=1\n"


def test_a_second_open_of_a_file_this_process_holds_fails_at_once(folder):
    path = os.path.join(folder, "app.ini")
    write(path, "[s]\na=1\n")
    with halvet.open(path) as doc:
        doc["s"]["a"] = "2"
        for readonly in (False, True):
            with pytest.raises(halvet.FileError) as raised:
                halvet.open(path, readonly=readonly, wait=None)  # no wait for itself
            assert (raised.value.errno, raised.value.reason) == (errno.EDEADLK, "OwnLock")
    assert read(path) == b"[s]\na=2\n"
    with halvet.open(path, readonly=True) as one, halvet.open(path, readonly=True) as two:
        assert one["s"]["a"] == two["s"]["a"] == "2"


def test_the_generic_dialect_refuses_what_the_dialects_read_differently():
    doc = halvet.loads("[s]\na = 1\n  b = 2\nc = 3\n", dialect="generic")
    with pytest.raises(halvet.RefusedError, match="--dialect") as raised:
        doc["s"]["a"] = "x"
    assert raised.value.refusal == "Ambiguous"
    with pytest.raises(halvet.RefusedError):
        doc.delete("s", "a")
    doc["s"]["c"] = "4"
    assert doc.dumps() == "[s]\na = 1\n  b = 2\nc = 4\n"


def test_each_dialect_reads_as_its_program():
    text = "[user]\nname = A\n\temail = a@b\n"
    assert halvet.loads(text, dialect="git").dialect == "git"
    assert halvet.loads(text, dialect="git")["user"]["email"] == "a@b"
    assert "email" not in halvet.loads(text, dialect="python")["user"]
