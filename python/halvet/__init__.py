"""Settings files of the INI kind, edited with every comment, blank line and line end kept.

    import halvet

    with halvet.open("/etc/php/8.2/cli/php.ini") as doc:
        doc["PHP"]["memory_limit"] = "256M"   # only that line changes
    # saved here, under the file's lock, and only if something changed

    doc = halvet.loads("[s]\\na=1\\n")
    doc["s"]["a"]                             # "1"

A document reads its lines in the common grammar of real-world files (blanks around names and
values trimmed, ";" and "#" comments, indented lines continue a value, the last of several
namesakes in effect) unless it is opened with exact=True (or dialect="exact"), or with the
dialect of the program that owns the file (dialect="git", "systemd", "php", ...: see DIALECTS and
docs/format.md), read and edited as that program reads it. Texts are str:
a file's bytes are taken as UTF-8, and bytes that are not UTF-8 come back as they were read
(Python's "surrogateescape"). Failures raise subclasses of halvet.Error: FileError (an OSError,
LockedError among them) for the file, RefusedError (a ValueError) for a text that a line cannot
hold. No failure leaves the file changed. One document is used by one thread at a time: a call
while another thread's call on it runs raises RuntimeError.
"""

from __future__ import annotations

import errno as _errno
import io
import math
import os
from collections.abc import Iterator, MutableMapping

from halvet._halvet import Document as _Core
from halvet._halvet import grammar_for as _grammar_for

__all__ = [
    "Document",
    "Error",
    "FileError",
    "LockedError",
    "RefusedError",
    "Section",
    "grammar_for",
    "loads",
    "open",
]

DIALECTS = ("common", "exact", "python", "git", "systemd", "desktop", "php", "mysql", "samba",
            "windows", "generic")

_SHARED, _EXCLUSIVE, _CREATE = 0, 1, 2

# The error number of a reason whose failure no system call gave.
_ERRNO_OF = {
    "Missing": _errno.ENOENT,
    "Denied": _errno.EACCES,
    "Folder": _errno.EISDIR,
    "NotAFile": _errno.ENXIO,
    "KernelFile": _errno.EPERM,
    "UnsafeLink": _errno.EACCES,
    "Locked": _errno.EWOULDBLOCK,
    "OwnLock": _errno.EDEADLK,
    "Replaced": _errno.ESTALE,
    "NotUtf16": _errno.EILSEQ,
    "TooLarge": _errno.EOVERFLOW,
    "DiskFull": _errno.ENOSPC,
    "OutOfMemory": _errno.ENOMEM,
    "NoPath": _errno.ENOENT,
}


class Error(Exception):
    """The base of the failures this module raises; reason is the class's name for it."""

    reason: str = ""


class FileError(Error, OSError):
    """A file could not be locked, read or written: errno, strerror and filename as OSError has
    them, reason the class's (Missing, Denied, Folder, NotAFile, ...), and str() the tool's
    message: "FILE: cannot read: No such file or directory". The file is as it was."""

    def __init__(self, errno: int, strerror: str, filename: str, reason: str, message: str):
        """The OSError of errno, strerror and filename, with the class's reason and the tool's
        message."""
        super().__init__(errno, strerror, filename)
        self.reason = reason
        self.message = message

    def __str__(self) -> str:
        """The tool's message."""
        return self.message


class LockedError(FileError):
    """Another process held a lock on the file for the whole wait (errno EWOULDBLOCK)."""


class RefusedError(Error, ValueError):
    """A text that no line can hold so that it reads back as given: argument is "section",
    "key" or "value", refusal the class's reason (LineBreak, Blank, EqualsInKey, CommentKey,
    HeaderLine, NotUtf8, TooLong), str() the tool's message. Nothing was changed."""

    def __init__(self, message: str, argument: str, refusal: str):
        """The refusal of a text: its message, which text, and why."""
        super().__init__(message)
        self.reason = "TextRefused"
        self.argument = argument
        self.refusal = refusal


def _seconds(wait: float) -> str:
    """10, 0.5, 2.25: as few digits as the wait needs."""
    text = f"{wait:.3f}".rstrip("0").rstrip(".")
    return text


def _file_error(error: tuple, path: str, writing: bool, wait: float | None = None) -> Exception:
    """The exception for the class's error tuple, with the tool's message for the file."""
    reason, system, _argument, _refusal, sentence = error
    if reason == "OutOfMemory":
        return MemoryError(f"{path}: {sentence}")
    number = system or _ERRNO_OF.get(reason, _errno.EIO)
    if reason == "Locked":
        waited = "" if not wait else f"; waited {_seconds(wait)} s (see wait=)"
        return LockedError(number, sentence, path, reason, f"{path}: {sentence}{waited}")
    if reason == "KernelFile" or (reason == "UnsafeLink" and not writing):
        message = f"{path}: {sentence}"
    else:
        message = f"{path}: {'cannot write' if writing else 'cannot read'}: {sentence}"
    return FileError(number, sentence, path, reason, message)


def _quoted(text: str) -> str:
    """The name quoted as the tool quotes it: control characters escaped, the rest as it is."""
    out = []
    for c in text:
        if c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif ord(c) < 0x20 or c == "\x7f":
            out.append(f"\\x{ord(c):02x}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def _grammar(dialect: str | None, exact: bool) -> str:
    """The grammar that dialect and exact ask for; ValueError for an unknown dialect."""
    if dialect is None:
        return "exact" if exact else "common"
    if dialect not in DIALECTS:
        raise ValueError(
            f"unknown dialect {dialect!r}: the known ones are None, "
            + ", ".join(repr(d) for d in DIALECTS)
        )
    if exact and dialect != "exact":
        raise ValueError(f"exact=True contradicts dialect={dialect!r}")
    return dialect


def _wait_ms(wait: float | None) -> int:
    """The wait in milliseconds for the lock, -1 for no end."""
    if wait is None or wait == math.inf:
        return -1
    if not wait >= 0:
        raise ValueError(f"wait must be seconds >= 0, math.inf or None, not {wait!r}")
    return int(round(wait * 1000))


def _lines(text: str) -> list[str]:
    """The lines of text, each with its LF: cut at LF only, as patch cuts, a CR kept in its
    line."""
    parts = text.split("\n")
    lines = [part + "\n" for part in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return lines


def _header_name(name: str) -> str:
    """A diff header's file name, in quotes with escapes when it holds a control character."""
    if any(ord(c) < 0x20 or c in '\x7f"' for c in name):
        return '"' + name.encode("unicode_escape").decode("ascii").replace('"', '\\"') + '"'
    return name


class Section(MutableMapping):
    """The keys of the sections of one name, as a mapping: view[key] is the value in effect (as
    Document.get gives it), view[key] = value sets it (Document.set), del view[key] deletes it
    from every section of the name, iteration and len() see the key names of the section in
    effect, each once, in file order. A view reads the document at each use."""

    def __init__(self, doc: Document, name: str):
        """A view of the sections of doc named name."""
        self._doc = doc
        self.name = name

    def __getitem__(self, key: str) -> str:
        """The value in effect; KeyError when no section of the name holds the key."""
        value = self._doc.get(self.name, key)
        if value is None:
            raise KeyError(key)
        return value

    def __setitem__(self, key: str, value: str) -> None:
        """Sets the key (Document.set)."""
        self._doc.set(self.name, key, value)

    def __delitem__(self, key: str) -> None:
        """Deletes the key from every section of the name; KeyError when none holds it."""
        self._doc.delete(self.name, key)

    def __contains__(self, key: object) -> bool:
        """Whether a section of the name holds the key."""
        return isinstance(key, str) and self._doc._core.has_key(self.name, key)

    def __iter__(self) -> Iterator[str]:
        """The key names of the section in effect, each once, in file order."""
        return iter(self._doc.keys(self.name))

    def __len__(self) -> int:
        """How many key names the section in effect holds."""
        return len(self._doc.keys(self.name))

    def __repr__(self) -> str:
        """<halvet.Section 'name'>."""
        return f"<halvet.Section {self.name!r}>"


class Document:
    """A settings file held in memory: halvet.open or halvet.loads make one.

    doc[section] is a Section view (KeyError when no section bears the name); "s" in doc, len(doc)
    and iteration see the section names, each once, in file order. With a file from open(), the
    document holds the file's lock until close() or the end of its with block, which saves first
    when something changed and no exception left the block."""

    def __init__(self, core: _Core, path: str | None, readonly: bool, wait: float | None,
                 read: bool):
        """A document of core; halvet.open and halvet.loads make them."""
        self._core = core
        self._path = path
        self._readonly = readonly
        self._wait = wait
        self._read = read  # whether bytes were read, which would_change compares with
        self._edited = False  # whether an edit succeeded: an empty document saves none else
        self._clean_since_save = False  # saved, and no edit since
        self._saved: bytes | None = None  # the bytes saved, once an edit followed the save

    # The file and its lock.

    @property
    def path(self) -> str | None:
        """The file's path as given to open(); None for a document from loads()."""
        return self._path

    @property
    def readonly(self) -> bool:
        """Whether the document was opened readonly=True: it refuses edits and saves."""
        return self._readonly

    @property
    def closed(self) -> bool:
        """Whether the document holds no lock on its file (after close(), or from loads())."""
        return not self._core.lock_held()

    def close(self) -> None:
        """Releases the file's lock without saving. The document stays readable and editable; a
        save() after it runs under a lock of its own, waited for as the class waits."""
        self._core.unlock()

    def __enter__(self) -> Document:
        """The document itself, for a with block."""
        return self

    def __exit__(self, kind, value, traceback) -> None:
        """Saves when something changed and no exception left the block; then lets the lock go."""
        try:
            if kind is None and self._path is not None and not self._readonly:
                self.save()
        finally:
            self.close()

    def save(self) -> bool:
        """Writes the file when the bytes a save writes differ from the file's; whether it wrote.
        FileError (the file as it was) when it cannot; io.UnsupportedOperation for a document
        opened readonly=True or made by loads()."""
        self._writable()
        if self._path is None:
            raise io.UnsupportedOperation("a document from halvet.loads has no file: see dumps()")
        if not self.would_change():
            return False
        if not self._core.save():
            raise _file_error(self._core.last_error(), self._path, True, self._wait)
        self._clean_since_save = True
        self._saved = None
        return True

    def would_change(self) -> bool:
        """Whether save() would write: the bytes it writes differ from those last read or saved."""
        if self._clean_since_save:
            return False
        if self._saved is not None:
            return self._core.save_bytes() != self._saved
        if not self._edited:
            return False  # with the layout kept, a save of what was read writes the bytes read
        if self._read:
            return self._core.save_would_change()
        return self._core.save_bytes() != b""

    def dumps(self) -> str:
        """The text a save writes (a UTF-16 file's decoded from UTF-16, its mark as "\\ufeff")."""
        return self._decode(self.dumps_bytes())

    def dumps_bytes(self) -> bytes:
        """The very bytes a save writes."""
        if not self._read and not self._edited:
            return b""  # the class's save of a new object writes a line end, which none asks for
        return self._core.save_bytes()

    def diff(self) -> str:
        """The change a save would write, as a unified diff of the lines ("--- a/PATH",
        "+++ b/PATH", "--- /dev/null" for a file that held nothing) against the bytes last read or
        saved; "" when it would write nothing."""
        if not self.would_change():
            return ""
        after = self._decode(self._core.save_bytes())
        if self._saved is not None:
            before = self._decode(self._saved)
        elif self._read:
            before = self._core.bytes_as_read().decode("utf-8", "surrogateescape")
        else:
            before = ""
        if self._core.is_utf16():
            before, after = before.lstrip("\ufeff"), after.lstrip("\ufeff")
        name = self._path if self._path is not None else "<string>"
        old = "--- " + (_header_name("a/" + name) if self._read or self._saved else "/dev/null")
        out = [old + "\n", "+++ " + _header_name("b/" + name) + "\n"]
        import difflib  # only here: its import costs more than a small edit

        lines = difflib.unified_diff(_lines(before), _lines(after), n=3)
        for line in lines:
            if line.startswith(("---", "+++")):
                continue
            out.append(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n")
        return "".join(out)

    def _decode(self, data: bytes) -> str:
        """The text of bytes a save writes: UTF-16 for a UTF-16 document, else UTF-8."""
        if self._core.is_utf16():
            return data.decode("utf-16-le" if data[:2] == b"\xff\xfe" else "utf-16-be",
                               "surrogatepass")
        return data.decode("utf-8", "surrogateescape")

    # The grammar's switches.

    @property
    def exact(self) -> bool:
        """Whether lines are read by the exact grammar (names and values byte for byte, the first
        namesake in effect) rather than the common one."""
        return self._core.exact

    @property
    def dialect(self) -> str:
        """The name of the grammar lines are read by: "common", "exact" or a dialect's."""
        return self._core.dialect

    @property
    def ignore_case(self) -> bool:
        """Whether names are compared ignoring the case of ASCII letters; settable."""
        return self._core.ignore_case

    @ignore_case.setter
    def ignore_case(self, on: bool) -> None:
        self._core.ignore_case = bool(on)

    @property
    def first(self) -> bool:
        """In the common grammar, whether the first of several namesakes is in effect rather than
        the last; settable."""
        return self._core.first

    @first.setter
    def first(self, on: bool) -> None:
        self._core.first = bool(on)

    # Queries.

    def __getitem__(self, section: str) -> Section:
        """The view of the sections of that name; KeyError when there is none."""
        if not self._core.has_section(section):
            raise KeyError(section)
        return Section(self, section)

    def __contains__(self, section: object) -> bool:
        """Whether a section bears the name."""
        return isinstance(section, str) and self._core.has_section(section)

    def __iter__(self) -> Iterator[str]:
        """The section names, each once, in file order."""
        return iter(self._core.sections())

    def __len__(self) -> int:
        """How many section names the document holds."""
        return len(self._core.sections())

    def __delitem__(self, section: str) -> None:
        """Deletes every section of the name; KeyError when there is none."""
        self.delete(section)

    def sections(self) -> list[str]:
        """The section names, each once, in file order ("" for keys above the first header in
        the common grammar)."""
        return self._core.sections()

    def keys(self, section: str) -> list[str]:
        """The key names of the section of that name in effect, each once, in file order;
        KeyError when no section bears the name."""
        names = self._core.keys(section)
        if names is None:
            raise KeyError(section)
        return names

    def get(self, section: str, key: str, default: str | None = None) -> str | None:
        """The value in effect (a value of several lines joined by LF), or default."""
        value = self._core.get(section, key)
        return default if value is None else value

    def get_all(self, section: str, key: str) -> list[str]:
        """Every value of the key in every section of the name, in file order; [] for none."""
        return self._core.get_all(section, key)

    def _typed(self, section: str, key: str, default, kind: str, words: str):
        """A typed read: the value, default when missing, ValueError when not of the type."""
        status, value = self._core.typed(section, key, kind)
        if status == 0:
            return value
        if status == 1:
            return default
        text = self._core.get(section, key)
        beyond = " (out of range)" if status == 3 else ""
        raise ValueError(
            f"key {_quoted(key)} in section {_quoted(section)}: {_quoted(text or '')} is not "
            f"{words}{beyond}"
        )

    def get_bool(self, section: str, key: str, default: bool | None = None) -> bool | None:
        """The value as git config --type=bool reads it (true/yes/on, false/no/off, "", an
        integer); default when the key is missing, ValueError when it is no boolean."""
        return self._typed(section, key, default, "b", "a boolean")

    def get_int(self, section: str, key: str, default: int | None = None) -> int | None:
        """The value as git config --type=int reads it (decimal, 0x, 0 octal, a unit k, m or
        g), within 64 bits; default when the key is missing, ValueError when it is no integer."""
        return self._typed(section, key, default, "i", "a 64-bit integer")

    def get_float(self, section: str, key: str, default: float | None = None) -> float | None:
        """The value as a decimal number (no inf, nan or hexadecimal); default when the key is
        missing, ValueError when it is no such number."""
        return self._typed(section, key, default, "f", "a decimal number")

    # Edits.

    def _writable(self) -> None:
        """Refuses edits and saves of a document opened readonly=True."""
        if self._readonly:
            raise io.UnsupportedOperation("the document was opened readonly=True")

    def _editing(self) -> None:
        """Before an edit: refused when readonly; the bytes saved kept when it follows a save."""
        self._writable()
        if self._clean_since_save:
            self._saved = self._core.save_bytes()
            self._clean_since_save = False

    def set(self, section: str, key: str, value: str) -> None:
        """Sets the key: replaces the value's bytes of the line in effect, or adds a key line
        after the section's last one, or a section at the end. RefusedError, with nothing
        changed, for a text whose line would not read back as given (a line break; in the common
        grammar blanks at its ends, a key with "=" or beginning with ";" or "#", ...)."""
        for name, text in (("section", section), ("key", key), ("value", value)):
            if not isinstance(text, str):
                raise TypeError(f"the {name} must be str, not {type(text).__name__}")
        self._editing()
        refused = self._core.set(section, key, value)
        if refused is None:
            self._edited = True
            return
        reason, _system, argument, refusal, sentence = refused
        if reason == "Ambiguous":
            raise RefusedError(f"key {_quoted(key)}: {sentence}", "key", reason)
        if reason != "TextRefused":
            raise _file_error(refused, self._path or "<string>", False)
        what = f"section {_quoted(section)}" if argument == "section" else f"key {_quoted(key)}"
        raise RefusedError(f"{what}: {sentence}", argument, refusal)

    def delete(self, section: str, key: str | None = None) -> None:
        """Deletes the key from every section of the name, or without key every section of the
        name, with their lines (comments among them stay); KeyError when there is none."""
        self._editing()
        if not self._core.delete(section, key):
            reason, _system, _argument, _refusal, sentence = self._core.last_error()
            if reason == "Ambiguous":
                raise RefusedError(f"key {_quoted(key or '')}: {sentence}", "key", reason)
            raise KeyError(section if key is None else key)
        self._edited = True


def grammar_for(path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> tuple[str, str]:
    """The dialect of the file at path, chosen from its name and folders alone (no file is
    looked at), and the rule of the table that chose it: ("php", 'name "php.ini"'), and
    ("generic", "no rule matched") for a name that says nothing. The path is taken as it is: a
    relative one counts only the folders it names."""
    return _grammar_for(os.fsencode(path))


def open(  # pylint: disable=redefined-builtin  # the module's own, as gzip.open is
    path: str | os.PathLike[str],
    dialect: str | None = None,
    create: bool = False,
    wait: float | None = 10.0,
    readonly: bool = False,
    *,
    ignore_case: bool = False,
    first: bool = False,
    exact: bool = False,
) -> Document:
    """Locks the file and reads it into a document, which holds the lock (exclusive, or shared
    with readonly=True) until close() or the end of a with block; that saves first when
    something changed and no exception left the block.

    dialect: None or "common" (the common grammar), "exact" (the class's exact grammar, as
    exact=True), or the name of a program's dialect (DIALECTS: "python", "git", "systemd",
    "desktop", "php", "mysql", "samba", "windows", "generic"); another name raises ValueError
    naming these. In "generic" an edit of a key whose lines the dialects read differently raises
    RefusedError (refusal "Ambiguous").
    create: a missing file is made (empty) to lock it, and removed again if nothing was saved.
    wait: seconds to wait for other processes' locks (0: one try; math.inf or None: no end);
    LockedError when they hold the file longer. A 0-byte file is an empty document.
    FileError (an OSError with errno) when the file cannot be locked or read."""
    grammar = _grammar(dialect, exact)
    if readonly and create:
        raise ValueError("readonly=True makes no file: create=True contradicts it")
    name = os.fspath(path)
    if isinstance(name, bytes):
        name = os.fsdecode(name)
    encoded = os.fsencode(name)
    core = _Core()
    core.configure(grammar, ignore_case, first)
    core.path = encoded
    kind = _SHARED if readonly else (_CREATE if create else _EXCLUSIVE)
    if not core.lock(encoded, kind, _wait_ms(wait)):
        error = core.lock_error()
        raise _file_error(error, name, create and error[0] == "Missing", wait)
    read = core.read()
    if not read and core.last_error()[0] != "Empty":
        error = core.last_error()
        core.unlock()
        raise _file_error(error, name, False, wait)
    return Document(core, name, readonly, wait, read)


def loads(text: str | bytes, dialect: str | None = None, *, ignore_case: bool = False,
          first: bool = False, exact: bool = False) -> Document:
    """A document of the text (str, or the bytes of a file: a UTF-16 byte-order mark is read as
    UTF-16) with no file; dumps() gives the text back with its edits. dialect as for open().
    RefusedError (argument "text", refusal the class's reason: NotUtf16, TooLarge) for a text
    that the class cannot read."""
    core = _Core()
    core.configure(_grammar(dialect, exact), ignore_case, first)
    # SetValue needs a path; this one is never written, since save() refuses such a document.
    core.path = b"<string>"
    read = core.read_bytes(text)
    if not read and core.last_error()[0] != "Empty":
        reason, _system, _argument, _refusal, sentence = core.last_error()
        if reason == "OutOfMemory":
            raise MemoryError(sentence)
        raise RefusedError(f"cannot read the text: {sentence}", "text", reason)
    return Document(core, None, False, None, read)

