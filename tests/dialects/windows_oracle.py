"""windows: the Win32 profile functions, GetPrivateProfileStringW and GetPrivateProfileSectionW, as
Wine gives them, called by profile_reader.exe (built with MinGW) on a Wine prefix's own win.ini and
system.ini and on files written to hold what the functions read in their own way. Names are found
ignoring case, and the first of repeated sections and keys is the one read."""

import os
import shutil
import subprocess

from oracle import Dialect, Skip, run, written

MADE = {
    "made-quotes-comments.ini": "[Settings]\nName = \"quoted value\"\nPath='single'\n"
                                "Inline = value ; comment\nHash = v # not\n  Indented = yes\n"
                                "Empty=\nNoEquals\n[settings]\nName=second\nOther=1\n",
    "made-before-section.ini": "top=1\n; comment\n[s]\nk=v\n",
    "made-crlf.ini": "[Section]\r\nKey=Value\r\nSpaced  =  blanks around  \r\n[Other]\r\nA=1\r\n",
    "made-odd-headers.ini": "[ spaced ]\nk=1\n[a]b]\nk3=3\n=novalue\nk4 = four\n",
    "made-repeated.ini": "[a]\nk=first\nk=second\nK=third\n[b]\nx=1\n[A]\nk=fourth\nz=only\n",
    "made-header-comment.ini": "[Section]  ; comment\nkey with spaces = v\n\tTabbed\t=\tt\n"
                               "quoted = \"a\" b\nhalf = \"open\n",
}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"t": "\t", "n": "\n"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Windows(Dialect):
    name = "windows"

    def prepare(self, scratch):
        self.reader = os.environ.get("HALVET_PROFILE_READER", "")
        # CMake says where it found Wine (X-NOTFOUND where it did not).
        candidates = [os.environ.get("HALVET_WINE", ""), shutil.which("wine64") or "",
                      "/usr/lib/wine/wine64"]
        self.wine = next((c for c in candidates if c and os.path.exists(c)), "")
        if not self.reader or not os.path.exists(self.reader):
            raise Skip("profile_reader.exe not built (needs MinGW-w64, g++-mingw-w64-x86-64-posix)")
        if not self.wine:
            raise Skip("Wine not found (wine64)")
        prefix = os.environ.get("HALVET_WINEPREFIX") or os.path.join(scratch, "wine-prefix")
        self.env = {**os.environ, "WINEPREFIX": prefix, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": "", "WAYLAND_DISPLAY": "",
                    "LC_ALL": "C.UTF-8"}
        windows = os.path.join(prefix, "drive_c", "windows")
        if not os.path.exists(os.path.join(windows, "win.ini")):
            os.makedirs(prefix, exist_ok=True)
            subprocess.run([self.wine, "wineboot", "-i"], env=self.env, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=240)
        files = []
        for name in ("win.ini", "system.ini"):
            if os.path.exists(os.path.join(windows, name)):
                # Under its own name Wine would read some sections from the registry instead.
                copy = os.path.join(scratch, "prefix-" + name)
                shutil.copyfile(os.path.join(windows, name), copy)
                files.append((f"wine-prefix:{name}", copy))
        if not files:
            raise Skip(f"Wine made no prefix with a win.ini at {prefix}")
        return files + written(scratch, MADE)

    def read(self, path, hint):
        return self.read_many([(path, hint)])[0]

    def read_many(self, files):
        """One Wine run for every file: Wine starts slowly."""
        if not files:
            return []
        status, out, _ = run([self.wine, self.reader, *(windows_path(p) for p, _ in files)],
                             env=self.env, timeout=120)
        if status != 0:
            return [None] * len(files)
        readings = []
        section = None
        for line in out.decode("utf-8", errors="surrogateescape").split("\n"):
            if line.startswith("F "):
                readings.append({})
                section = None
            elif line.startswith("S "):
                section = unescape(line[2:]).lower()
            elif line.startswith("K ") and section is not None:
                key, _, value = line[2:].partition("\t")
                # The first of the name is the one read; a later one is listed again.
                readings[-1].setdefault((section, unescape(key).lower()), [unescape(value)])
        return readings if len(readings) == len(files) else [None] * len(files)

    def program_name(self, section, key, tool_has_dialects):
        return section.lower(), key.lower()

    def new_key(self, reading, section):
        return "HalvetNew", "a ; b"  # read as it is, the ; too


DIALECT = Windows()
