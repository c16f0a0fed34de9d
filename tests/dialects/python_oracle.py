"""python: configparser as Python tools read their files (no interpolation, repeated sections
merged, `=` and `:` delimiters, comment lines inside a continued value skipped), on the setup.cfg,
tox.ini, .flake8, pylintrc, mypy.ini, pytest.ini and .coveragerc files Debian's packages install."""

import configparser
import fnmatch
import glob
import os

from oracle import Dialect

NAMES = ["setup.cfg", "tox.ini", ".flake8", "*pylintrc", "mypy.ini", "pytest.ini", ".coveragerc"]
FOLDERS = ["/usr/lib/python3/dist-packages", "/usr/lib/llvm-*", "/usr/share/doc"]
MADE = {
    "made:comments-in-values.cfg": "[tox]\nenvlist = py3\n[testenv]\ndeps =\n    pytest\n"
                                   "    # a comment inside the value\n    coverage\n"
                                   "commands = pytest\n[flake8]\nexclude = .git,\n"
                                   "  ; another\n  build\nmax-line-length: 100\n",
    "made:colon-and-header-comment.cfg": "[metadata]\nname: demo\nversion : 1.0\n"
                                         "[protocol]   ; Protocol configuration\nkey = value\n"
                                         "[options]\npackages =\nempty:\n"
                                         "[metadata]\nlicense = MIT\n",
    "made:blank-inside.cfg": "[s]\nkey = a\n  cont\n\n  after blank\nnext = 1\n",
    "made:inline-and-indent.cfg": "[s]\n  indented = first key\nkey = value ; not a comment\n"
                                  "tabbed =\n\tone\n\ttwo\n[a]b]\nodd = header\n"
                                  "[t] # after header\nk = v\n",
}
TOP = "\x01top\x01"
NO_DEFAULT = "\x01no default section\x01"


class Python(Dialect):
    name = "python"

    def prepare(self, scratch):
        files = sorted({os.path.join(top, file)
                        for folder in FOLDERS for root in glob.glob(folder)
                        for top, _, names in os.walk(root) for file in names
                        if any(fnmatch.fnmatch(file, name) for name in NAMES)})
        found = [(p, p) for p in files]
        for label, text in MADE.items():
            path = f"{scratch}/{label[5:]}"
            with open(path, "w") as f:
                f.write(text)
            found.append((label, path))
        return found

    def read(self, path, hint):
        parser = configparser.ConfigParser(interpolation=None, strict=False,
                                           default_section=NO_DEFAULT)
        parser.optionxform = str
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError):
            return None
        try:
            # Keys above the first header: the section the tool calls "".
            parser.read_string("[" + TOP + "]\n" + text)
        except configparser.ParsingError:
            pass  # the lines it cannot read are left out; the rest stands
        except configparser.Error:
            return None
        reading = {}
        for section in parser.sections():
            for key, value in parser.items(section, raw=True):
                if value is not None:
                    reading[("" if section == TOP else section, key)] = [value]
        return reading


DIALECT = Python()
