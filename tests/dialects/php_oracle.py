"""php: PHP's own parse_ini_file(F, true, INI_SCANNER_RAW) on php.ini-production, -development and
the conf.d files of the php8.2 packages."""

import json
import shutil

from oracle import Dialect, Skip, installed, run, written

READ = ("$r = @parse_ini_file($argv[1], true, INI_SCANNER_RAW);"
        "echo $r === false ? 'false' : json_encode($r, JSON_FORCE_OBJECT | JSON_INVALID_UTF8_SUBSTITUTE);")
PATTERNS = ["/usr/lib/php/*/php.ini-*", "/usr/share/php*-*/*/*.ini"]
# Edge cases the packaged files lack: an inline comment, quotes, a repeated section, keys above
# the first section, an empty value.
MADE = {
    "made-hostile.ini": "top = 1\n[PHP]\nmemory_limit = 128M ; the limit\n"
                        "variables_order = \"GPCS\"\nempty =\nsingle = 'x y'\n"
                        "; comment\n# hash comment\n[Date]\ndate.timezone = UTC\n"
                        "[PHP]\nmax_execution_time = 30\nmemory_limit = 256M\n",
    "made-values.ini": "[PHP]\nextension = one\nextension = two\npath = \"/a;b\"\n"
                       "flag = On\nempty = \"\"\nvar = ${HOME}/x\nlist[] = 1\nlist[] = 2\n"
                       "  indented = yes\nhash = a # b\n",
}


class Php(Dialect):
    name = "php"

    def prepare(self, scratch):
        if not shutil.which("php"):
            raise Skip("php not found (php-cli)")
        files = installed(PATTERNS) + written(scratch, MADE)
        return files

    def read(self, path, hint):
        status, out, _ = run(["php", "-n", "-r", READ, path])
        if status != 0 or out == b"false":
            return None
        reading = {}
        for name, value in json.loads(out).items():
            if isinstance(value, dict):
                for key, inner in value.items():
                    if isinstance(inner, str):  # a key[] is an array: not one value
                        reading[(name, key)] = [inner]
            elif isinstance(value, str):
                reading[("", name)] = [value]
        return reading

    def ignored(self, name):
        return name[1].endswith("[]")  # PHP's array, which has no one value to compare

    def new_key(self, reading, section):
        return "halvet.new", "a ; b"  # the tool must quote it for PHP


DIALECT = Php()
