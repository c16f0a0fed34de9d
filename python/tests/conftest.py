"""Shared fixtures: a scratch folder per test, in memory where the system has /dev/shm (the saves
sync), unless TMPDIR names another."""

import fcntl
import os
import shutil
import tempfile

import pytest


@pytest.fixture
def folder():
    """A scratch folder, removed after the test."""
    base = os.environ.get("TMPDIR") or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    path = tempfile.mkdtemp(prefix="halvet-python-", dir=base)
    os.chmod(path, 0o755)  # another user's process reads the files of some tests
    yield path
    shutil.rmtree(path, ignore_errors=True)


def write(path, data):
    """Writes the bytes (or UTF-8 text) to path."""
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    """The bytes of path."""
    with open(path, "rb") as f:
        return f.read()


class Holder:
    """An flock(2) lock on a file held by this process through a descriptor of its own, which the
    class's lock waits for as for another process's."""

    def __init__(self, path, shared=False):
        self.fd = os.open(path, os.O_RDONLY)
        fcntl.flock(self.fd, fcntl.LOCK_SH if shared else fcntl.LOCK_EX)

    def release(self):
        """Lets the lock go."""
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def lock_waiters(path):
    """How many flock waiters /proc/locks lists on the file (the kernel's own record of a lock
    that a call blocks in)."""
    info = os.stat(path)
    device = f"{os.major(info.st_dev):02x}:{os.minor(info.st_dev):02x}:{info.st_ino}"
    with open("/proc/locks", encoding="ascii") as locks:
        return sum(1 for line in locks if "->" in line and device in line)
