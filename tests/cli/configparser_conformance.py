#!/usr/bin/env python3
"""Reads the INI-like files that Debian packages install with Python's configparser and asks the
tool for the same keys: every single-line value of every key that is no namesake must come back
from `halvet FILE get SECTION KEY` as configparser reads it. Then, on each file, `set` of one such
key must change exactly the value's bytes, and `delete` of it remove exactly its lines.

Usage: configparser_conformance.py HALVET [--figures]
With --figures it prints the counts and always exits 0 (for comparing two builds of the tool);
otherwise it exits 1 on any difference, and 77 (skipped) when no file is found.
"""

import configparser
import glob
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SKIPPED = 77

# Where Debian's packages put INI-like files: systemd units and its settings, .desktop entries,
# php.ini and PHP's module files, MariaDB, Samba, Midnight Commander's skins, Python tools.
PATTERNS = [
    "/lib/systemd/system/*.service", "/lib/systemd/system/*.socket",
    "/lib/systemd/system/*.timer", "/lib/systemd/system/*.target", "/lib/systemd/system/*.mount",
    "/lib/systemd/system/*.path", "/etc/systemd/*.conf",
    "/usr/share/applications/*.desktop", "/etc/xdg/autostart/*.desktop",
    "/usr/lib/php/*/php.ini-*", "/usr/share/php*-common/common/*.ini",
    "/etc/mysql/*.cnf", "/etc/mysql/*/*.cnf",
    "/usr/share/samba/smb.conf", "/usr/share/doc/samba-common/examples/smb.conf.default",
    "/usr/share/mc/skins/*.ini", "/etc/mc/*.ini",
    "/usr/lib/python3/dist-packages/pylint/testutils/testing_pylintrc",
    "/usr/lib/python3/dist-packages/**/setup.cfg", "/usr/lib/python3/dist-packages/**/tox.ini",
]

# No file names a section so: the keys above the first header are read into it, as the section
# that the tool calls "".
TOP = "\x01top\x01"
NO_DEFAULT = "\x01no default section\x01"


class CountingDict(dict):
    """A section's options, noting every name set twice: a namesake."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.namesakes = set()

    def __setitem__(self, key, value):
        # While reading, a value is a list of its lines; joining them at the end sets it again.
        if key in self and isinstance(value, list):
            self.namesakes.add(key)
        super().__setitem__(key, value)


def read_with_configparser(text):
    parser = configparser.ConfigParser(
        interpolation=None, strict=False, delimiters=("=",), comment_prefixes=("#", ";"),
        inline_comment_prefixes=None, empty_lines_in_values=True, default_section=NO_DEFAULT,
        dict_type=CountingDict)
    parser.optionxform = str
    try:
        parser.read_string("[" + TOP + "]\n" + text)
    except configparser.ParsingError:
        pass  # lines it cannot read (such as MariaDB's !includedir) are left out; the rest stands
    except configparser.Error:
        return None
    keys = []
    for section in parser.sections():
        options = parser._sections[section]  # the raw dict, to see its namesakes
        for key, value in options.items():
            if key not in options.namesakes and value is not None:
                keys.append(("" if section == TOP else section, key, value))
    return keys


def files():
    found = []
    for pattern in PATTERNS:
        found.extend(sorted(glob.glob(pattern, recursive=True)))
    readable = []
    for path in found:
        try:
            with open(path, "rb") as f:
                data = f.read()
            text = data.decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        if text and not text.startswith("\ufeff") and "\r" not in text:
            readable.append((path, data, text))
    return readable


def common_grammar(tool):
    """The options that make the tool read by the common grammar: --dialect common where the tool
    chooses a dialect by the file's name, none where it has only that grammar."""
    with tempfile.NamedTemporaryFile(suffix=".ini") as empty:
        done = subprocess.run([tool, "--dialect", "common", "--", empty.name, "sections"],
                              capture_output=True, timeout=60)
    return ["--dialect", "common"] if done.returncode == 0 else []


COMMON = []


def run(tool, *args):
    done = subprocess.run([tool, *COMMON, *args], capture_output=True, timeout=60)
    return done.returncode, done.stdout


def compare_gets(tool, path, keys):
    same = 0
    differing = []
    for section, key, value in keys:
        status, out = run(tool, "--", path, "get", section, key)
        if status == 0 and out == (value + "\n").encode():
            same += 1
        else:
            differing.append((section, key, value, status, out))
    return same, differing


def section_of(line):
    """The section a header line names as configparser reads it, or None."""
    text = line.strip()
    if text.startswith("[") and "]" in text[1:]:
        return text[1:text.rindex("]")]
    return None


def key_lines(text, section, key):
    """The lines of the file that hold the key (its line and the lines continuing its value), the
    span of the value's bytes in its line, by configparser's rules, and the blanks that set puts
    before a value that was empty; None when not found."""
    lines = text.splitlines(keepends=True)
    current = TOP
    for i, line in enumerate(lines):
        stripped = line.strip()
        if not stripped or stripped[0] in "#;":
            continue
        indent = len(line) - len(line.lstrip())
        header = section_of(line)
        if header is not None and "=" not in stripped.split("]")[0]:
            current = header
            continue
        if "=" not in line or current != (section or TOP):
            continue
        name = line[:line.index("=")].strip()
        if name != key:
            continue
        # Comment and blank lines neither end the value nor join it: they are the key's lines
        # when a deeper line follows them.
        end = i + 1
        scan = end
        while scan < len(lines):
            rest = lines[scan]
            rest_stripped = rest.strip()
            scan += 1
            if not rest_stripped or rest_stripped[0] in "#;":
                continue
            if len(rest) - len(rest.lstrip()) <= indent:
                break
            end = scan
        body = line.rstrip("\r\n")
        equals = body.index("=")
        value_begin = equals + 1 + (len(body[equals + 1:]) - len(body[equals + 1:].lstrip(" \t")))
        value_end = len(body.rstrip(" \t"))
        if value_end < value_begin:
            value_begin = value_end = len(body)
        # An empty value right after "=" is spaced as the blanks before it space "=".
        gap = ""
        if value_begin == value_end and body[value_begin - 1:value_begin] not in (" ", "\t"):
            gap = body[:equals][len(body[:equals].rstrip(" \t")):]
        offset = sum(len(l) for l in lines[:i])
        return (offset, sum(len(l) for l in lines[i:end]), offset + value_begin,
                offset + value_end, gap)
    return None


def check_edits(tool, data, keys, scratch):
    """For each key: whether set changes exactly the value's bytes (and drops the lines that
    continued it), and whether delete removes exactly the key's lines."""
    text = data.decode("utf-8")
    results = []
    for section, key, _ in keys:
        place = key_lines(text, section, key)
        if place is None:
            results.append((False, False))
            continue
        start, size, value_begin, value_end, gap = place
        copy = os.path.join(scratch, "file")
        new_value = "halvet-set"
        with open(copy, "wb") as f:
            f.write(data)
        status, _ = run(tool, "--", copy, "set", section, key, new_value)
        with open(copy, "rb") as f:
            after_set = f.read()
        first_line_end = text.index("\n", start) if "\n" in text[start:] else len(text)
        expected_set = (text[:value_begin] + gap + new_value + text[value_end:first_line_end] +
                        text[start + size - (1 if text[start + size - 1:start + size] == "\n"
                                             else 0):])
        set_exact = status == 0 and after_set == expected_set.encode()
        with open(copy, "wb") as f:
            f.write(data)
        status, _ = run(tool, "--", copy, "delete", section, key)
        with open(copy, "rb") as f:
            after_delete = f.read()
        delete_exact = status == 0 and after_delete == (text[:start] + text[start + size:]).encode()
        results.append((set_exact, delete_exact))
    return results


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    figures = "--figures" in sys.argv[2:]
    global COMMON
    COMMON = common_grammar(tool)
    found = files()
    if not found:
        print("no INI-like files of Debian packages found; skipped")
        return SKIPPED

    def one(entry):
        path, data, text = entry
        keys = read_with_configparser(text)
        if not keys:
            return None
        single = [k for k in keys if "\n" not in k[2]]
        same, differing = compare_gets(tool, path, single)
        with tempfile.TemporaryDirectory() as scratch:
            edits = check_edits(tool, data, keys, scratch)
        return path, len(single), same, differing, edits

    with ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        results = [r for r in pool.map(one, found) if r is not None]

    total = sum(r[1] for r in results)
    same = sum(r[2] for r in results)
    edits = [e for r in results for e in r[4]]
    files_set = sum(1 for r in results if all(e[0] for e in r[4]))
    files_deleted = sum(1 for r in results if all(e[1] for e in r[4]))
    print(f"files configparser reads: {len(results)}")
    print(f"keys configparser reads (single-line, no namesake): {total}")
    print(f"halvet get answers the same: {same}")
    print(f"set of each key (no namesake, {len(edits)} keys): only the value's bytes changed for "
          f"{sum(1 for e in edits if e[0])} keys; for every key in {files_set} files")
    print(f"delete of each key: exactly its lines removed for {sum(1 for e in edits if e[1])} "
          f"keys; for every key in {files_deleted} files")
    failed = False
    for path, _, _, differing, file_edits in results:
        for section, key, value, status, out in differing[:3]:
            print(f"  {path}: [{section}] {key!r}: configparser {value!r}, halvet exit {status} "
                  f"{out!r}")
            failed = True
        wrong = [k for k, e in zip(read_with_configparser(open(path).read()), file_edits)
                 if not all(e)]
        for section, key, _ in wrong[:3]:
            print(f"  {path}: [{section}] {key!r}: set or delete changed other bytes")
            failed = True
    if figures:
        return 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
