"""samba: `testparm -s --section-name S --parameter-name P F` (samba-common-bin) for each key, on the
smb.conf files samba-common ships and one written by hand.

What cannot be compared: testparm prints a parameter's value in its own canonical form (booleans as
Yes/No, enumerations in its own case), so values are compared ignoring case with the booleans made
one word; it knows parameters only by their canonical names and synonyms, so a key it does not know
is no key to it; and a parameter the file does not set reads as its default, so after a `delete` the
key is compared with nothing (only every other key is)."""

import re
import shutil
from concurrent.futures import ThreadPoolExecutor

from oracle import Dialect, Skip, installed, run, written

PATTERNS = ["/usr/share/samba/smb.conf", "/usr/share/doc/samba-common/examples/smb.conf*"]
MADE = {
    "made-hostile.conf": "[global]\n   workgroup = HALVET ; no comment here\n"
                         "   server string = a long \\\n       continued string\n"
                         "# comment\n; comment\n   Log Level = 1\n"
                         "[share]\n   path = /srv/share\n   comment = the share # kept\n"
                         "[Global]\n   max log size = 50\n",
}
# What testparm prints that no file set: its defaults for idmap.
SYNTHESISED = {("global", "idmap config * : backend")}
BOOLEANS = {"yes": "yes", "true": "yes", "on": "yes", "1": "yes",
            "no": "no", "false": "no", "off": "no", "0": "no"}
# Parameters that testparm reads otherwise than the file says: the log level of testparm itself,
# and what Samba forces on the printers' template share.
IGNORED = {"log level", "debuglevel", ("printers", "browseable"), ("printers", "printable")}
# Parameters that are one another's synonyms or inverses, or that Samba derives from another (a
# share without a path is not available).
RELATED = [{"read only", "writable", "writeable", "write ok"}, {"browseable", "browsable"},
           {"guest ok", "public"}, {"path", "available"}, {"printable", "print ok"},
           {"guest only", "only guest"}, {"create mask", "create mode"},
           {"directory mask", "directory mode"}]
ENUMS = {"server role", "map to guest", "logging", "security", "passdb backend"}


def normal(value):
    value = " ".join(value.lower().split())
    return BOOLEANS.get(value, value)


class Samba(Dialect):
    name = "samba"
    delete_removes = False

    def prepare(self, scratch):
        if not shutil.which("testparm"):
            raise Skip("testparm not found (samba-common-bin)")
        files = installed(PATTERNS) + written(scratch, MADE)
        return files

    def query(self, path, section, key):
        status, out, _ = run(["testparm", "-s", "--section-name", section, "--parameter-name",
                              key, path])
        if status != 0:
            return None
        return out.decode("utf-8", errors="surrogateescape").rstrip("\n")

    def read(self, path, hint):
        status, out, _ = run(["testparm", "-s", path])
        if status != 0:
            return None
        dump = {}
        section = None
        for line in out.decode("utf-8", errors="surrogateescape").splitlines():
            m = re.match(r"^\[(.*)\]$", line)
            if m:
                section = m.group(1).lower()
            elif section is not None:
                m = re.match(r"^\t(.+?) =(?: (.*))?$", line)
                if m:
                    dump[(section, m.group(1))] = m.group(2) or ""
        # A canonical name the file sets by a synonym (writable for read only) is the file's key.
        names = {n for n in dump if n in hint or not (self.related(n) & set(hint))}
        names = (names | set(hint)) - SYNTHESISED
        # What the dump leaves out (a default, a synonym) testparm is asked for by name.
        asked = sorted(n for n in names if n not in dump)
        with ThreadPoolExecutor(max_workers=8) as pool:
            values = dict(zip(asked, pool.map(lambda n: self.query(path, *n), asked)))
        reading = {}
        for name in sorted(names):
            value = dump[name] if name in dump else values[name]
            if value is not None:
                reading[name] = [value]
        return reading

    def program_name(self, section, key, tool_has_dialects):
        return section.lower(), " ".join(key.lower().split())

    def new_value(self, section, key, value):
        if normal(value) in ("yes", "no"):
            return "no" if normal(value) == "yes" else "yes"
        if re.fullmatch(r"0[0-7]+", value):
            return "0750"
        if re.fullmatch(r"\d+", value):
            return str(int(value) + 1)
        if key in ENUMS:
            return value.upper()
        return "halvet-set"

    def new_key(self, reading, section):
        if section != "global":
            return "veto files", "/halvetnew/"
        # A share's parameter set in [global] would change every share: a global one instead.
        for key, value in (("server string", "halvet new"), ("netbios aliases", "halvetnew"),
                           ("realm", "HALVET.EXAMPLE")):
            if ("global", key) not in reading:
                return key, value
        return "netbios aliases", "halvetnew"

    def ignored(self, name):
        return name in IGNORED or name[1] in IGNORED

    def related(self, name):
        return {(name[0], key) for group in RELATED if name[1] in group for key in group}

    def compared(self, program_value, tool_value):
        return normal(program_value) == normal(tool_value)

    normal = staticmethod(normal)


DIALECT = Samba()
