"""mysql: MariaDB's my_print_defaults --defaults-file=F GROUP on the .cnf files of the
mariadb-common, -client and -server packages, each group the file names asked for on its own."""

import glob
import os
import re
import shutil

from oracle import Dialect, Skip, run

PATTERNS = ["/etc/mysql/*.cnf", "/etc/mysql/*.cnf.fallback", "/etc/mysql/*/*.cnf"]
MADE = {
    "made-hostile.cnf": "[client]\nuser = me # the user\npassword = \"se cr;et\" # quoted\n"
                        "host='db.example.org'\n[mysqld]\nskip-external-locking\n"
                        "init-connect=\"SET NAMES utf8mb4\"\nsql_mode = a ; not a comment?\n"
                        "  bind-address = 127.0.0.1\n[client]\nport=3306\n[Mysqld]\nkey_buffer_size=16M\n",
    "made-quotes.cnf": "[mysqld]\nescaped = \"a\\tb\"\nsingle = 'x # not a comment'\n"
                       "hash = a #b\nnospace=a#b\n  indented = yes\nloose-option = 1\n"
                       "!include /nonexistent/file.cnf\nafter = include\n",
}
HEADER = re.compile(r"^\s*\[([^\]]*)\]")


class Mysql(Dialect):
    name = "mysql"

    def prepare(self, scratch):
        if not shutil.which("my_print_defaults"):
            raise Skip("my_print_defaults not found (mariadb-client-core)")
        empty = os.path.join(scratch, "no-includes")
        os.makedirs(empty)
        files = []
        sources = [(p, open(p, "rb").read()) for pattern in PATTERNS
                   for p in sorted(glob.glob(pattern)) if os.path.isfile(p)]
        sources += [(name, text.encode()) for name, text in MADE.items()]
        for label, data in sources:
            # An !include would bring in another file's keys: here it names an empty folder.
            data = re.sub(rb"(?m)^(\s*!include(?:dir)?\s+).*$",
                          lambda m: m.group(1) + empty.encode(), data)
            path = os.path.join(scratch, f"{len(files)}-{os.path.basename(label)}")
            with open(path, "wb") as f:
                f.write(data)
            files.append((label, path))
        return files

    def read(self, path, hint):
        with open(path, encoding="utf-8", errors="replace") as f:
            groups = {m.group(1).strip().lower() for line in f for m in [HEADER.match(line)] if m}
        groups |= {section for section, _ in hint}
        reading = {}
        for group in sorted(groups):
            status, out, _ = run(["my_print_defaults", f"--defaults-file={path}", group])
            if status != 0:
                return None
            for line in out.decode("utf-8", errors="surrogateescape").splitlines():
                if not line.startswith("--"):
                    continue
                key, _, value = line[2:].partition("=")
                reading.setdefault((group, key), []).append(value)
        return reading

    def program_name(self, section, key, tool_has_dialects):
        # A group's name is found ignoring case: [Mysqld] is [mysqld].
        return section.lower(), key

    def new_key(self, reading, section):
        return "halvet-new", "a # b"  # the tool must quote it for MariaDB


DIALECT = Mysql()
