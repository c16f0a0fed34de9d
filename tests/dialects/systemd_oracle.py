"""systemd: the reading systemd.syntax(7) gives, on the units of /usr/lib/systemd/system, the
.network and .link files and systemd's own settings; then `systemd-analyze verify` of units edited
through the tool, where it runs: an edit never makes a valid unit invalid.

The rules, from systemd.syntax(7): a line's blanks at either end do not count, so an indented line
is a line like any other; empty lines and lines that begin with # or ; are comments; [Name] begins
a section, and a section named twice is one; Key=Value, blanks around either ignored; a line that
ends with a backslash is joined to the next, the backslash made a space, and comment lines after it
are skipped (the joined line keeps its leading blanks, as systemd's reader does); an assignment above every section is ignored, as is a line without =. Several lines of
one key are all read (a list, where the setting is one); the last is the one in effect."""

import os
import re
import shutil
from concurrent.futures import ThreadPoolExecutor

from oracle import Dialect, installed, run, sample, written

PATTERNS = ["/usr/lib/systemd/system/*.service", "/usr/lib/systemd/system/*.socket",
            "/usr/lib/systemd/system/*.timer", "/usr/lib/systemd/system/*.target",
            "/usr/lib/systemd/system/*.mount", "/usr/lib/systemd/system/*.path",
            "/usr/lib/systemd/system/*.slice", "/usr/lib/systemd/network/*.network",
            "/usr/lib/systemd/network/*.link", "/etc/systemd/*.conf"]
MADE = {
    # The unit of the report: ExecStart indented below Type.
    "made-indented.service": "[Unit]\nDescription=t\n[Service]\nType=oneshot\n  ExecStart=/bin/true\n",
    "made-continued.service": "[Unit]\nDescription=continued \\\n  over \\\n# a comment inside\n"
                              "; another\n  three lines\nDocumentation=man:true(1)\n"
                              "[Service]\nType=oneshot\nExecStart=/bin/true ; not a comment\n"
                              "ExecStart=\nExecStart=/bin/true\n[Unit]\nAfter=basic.target\n",
    "made-values.service": "[Unit]\nDescription=hash # kept\n[Service]\nType=oneshot\n"
                           "Environment=\"A=1\" \"B=2\"\nExecStart=/bin/echo \\\\\n"
                           "ExecStart=/bin/true\n  # indented comment\n[Install]\n"
                           "WantedBy=multi-user.target\n",
}
# Units verified after edits: twice this many tried, spread over all, and the ones written here;
# those that verify cleanly as they are.
VERIFIED = 12


WHITESPACE = " \t\n\r"


def read_units(text):
    reading = {}
    section = None
    pending = None

    def assign(line):
        nonlocal section
        line = line.strip(WHITESPACE)
        if not line or line[0] in "#;":
            return
        if line[0] == "[":
            section = line[1:-1] if line.endswith("]") else section
            return
        if section is None or "=" not in line:
            return
        key, _, value = line.partition("=")
        reading.setdefault((section, key.strip(WHITESPACE)), []).append(value.strip(WHITESPACE))

    for raw in re.split(r"\r\n|\r|\n", text):
        stripped = raw.lstrip(WHITESPACE)
        if stripped[:1] in ("#", ";"):
            continue  # also between a line ending in a backslash and the next
        line = raw if pending is None else pending + raw
        pending = None
        escaped = False
        for c in line:
            escaped = not escaped and c == "\\"
        if escaped:
            # The backslash becomes a space; the next line is joined as it is, its blanks kept.
            pending = line[:-1] + " "
            continue
        assign(line)
    if pending is not None:
        assign(pending)
    return reading


class Systemd(Dialect):
    name = "systemd"

    def prepare(self, scratch):
        files = installed(PATTERNS) + written(scratch, MADE)
        self.verify = shutil.which("systemd-analyze")
        self.verified = set()
        if self.verify:
            units = [f for f in files if f[1].endswith((".service", ".socket", ".timer"))]
            tried = sample([f for f in units if f[0] not in MADE], 2 * VERIFIED) + \
                [f for f in units if f[0] in MADE]
            with ThreadPoolExecutor(max_workers=8) as pool:
                errors = list(pool.map(lambda f: self.verify_errors(f[1]), tried))
            clean = [f for f, e in zip(tried, errors) if not e]
            if not clean:
                print("systemd-analyze verify runs here but verifies no unit cleanly: "
                      "the edited units are not verified")
            self.verified = {label for label, _ in clean}
            print(f"systemd-analyze verify: {len(clean)} of {len(tried)} units tried valid as "
                  "they are, each edited and verified again")
        else:
            print("systemd-analyze not found: the edited units are not verified")
        return files

    def verify_errors(self, path):
        """What systemd-analyze verify says of a unit: nothing when it is valid."""
        status, out, err = run([self.verify, "verify", "--man=no", "--recursive-errors=no", path],
                               timeout=60)
        text = (out + err).decode(errors="replace").strip()
        return "" if status == 0 and not text else f"exit {status}: {text}"

    def read(self, path, hint):
        try:
            with open(path, encoding="utf-8") as f:
                return read_units(f.read())
        except (OSError, UnicodeDecodeError):
            return None

    def extra_checks(self, label, path, reading, tool, scratch):
        if label not in self.verified:
            return []
        found = []
        edits = [("set", "Unit", "Description", "edited by halvet"),
                 ("set", "Unit", "X-Halvet", "yes")]
        for section, key in sorted(reading, key=repr):
            if section == "Unit" and key == "Documentation":
                edits.append(("delete", section, key))
            # A service's type changed to one of the same needs: simple and exec take one
            # ExecStart, as a oneshot with one does.
            if (section, key) == ("Service", "Type") and len(reading[(section, key)]) == 1 and \
                    len(reading.get(("Service", "ExecStart"), [])) == 1:
                value = reading[(section, key)][0]
                swap = {"simple": "exec", "exec": "simple", "oneshot": "simple"}.get(value)
                if swap:
                    edits.append(("set", section, key, swap))
        for edit in edits:
            folder = os.path.join(scratch, "verify-" + os.path.basename(path) + "-" +
                                  "-".join(edit[:3]))
            os.makedirs(folder, exist_ok=True)
            copy = os.path.join(folder, os.path.basename(path))
            shutil.copyfile(path, copy)
            status, _, err = tool(copy, *edit)
            if status != 0:
                found.append(("verify", edit[1], edit[2], f"{' '.join(edit)}: tool exit {status}"))
                continue
            errors = self.verify_errors(copy)
            if errors:
                found.append(("verify", edit[1], edit[2], f"{' '.join(edit)}: {errors}"))
        return found


DIALECT = Systemd()
