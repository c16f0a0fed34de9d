"""The tool against a program's own reader of its settings files, one dialect at a time.

A dialect module (python_oracle.py, git_oracle.py, ...) says which files to try and how its program
reads one: a dict {(section, key): value in effect}. For every file this then checks, through
`halvet --dialect NAME`:
- read: every key the program reads, `get` answers with the program's value (`get-all` with its
  every value where the program keeps several), and `list` shows no key the program does not read;
- set: a `set` of a key (a deterministic sample where a file has many) leaves the program reading
  the new value there and every other key as before;
- delete: a `delete` of a key leaves every other key as before, and the key gone;
- add: a new key in a section is read by the program, and nothing else changes.
A difference is (kind, file, section, key). The known ones are listed in known/DIALECT.txt, and the
run must find exactly those: a difference fixed shows as plainly as a new one.

Usage: oracle.py DIALECT HALVET [--before] [--figures] [--write-known]
--before runs the tool without --dialect (its own choice, the common grammar before the dialects),
for figures only; --figures prints the figures and every difference and exits 0; --write-known
rewrites the list.
Exit 77 (skipped) when the program or its files are missing.
"""

import glob
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))

# A file's keys get at most this many reads through the tool and edits, spread evenly over them.
READ_SAMPLE = 400
EDIT_SAMPLE = 12
NEW_KEY = "halvetnewkey"


class Skip(Exception):
    """The program or its files are not here: the check is skipped, saying why."""


def installed(patterns):
    """[(path, path)] of the files that the patterns find, in order."""
    return [(p, p) for pattern in patterns for p in sorted(glob.glob(pattern)) if os.path.isfile(p)]


def written(scratch, made):
    """[(name, path)] of the files that made names, written to scratch as they are (line ends
    too)."""
    files = []
    for name, text in made.items():
        path = os.path.join(scratch, name)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        files.append((name, path))
    return files


def sample(items, most):
    items = sorted(items, key=repr)
    if len(items) <= most:
        return items
    step = len(items) / most
    return [items[int(i * step)] for i in range(most)]


def run(argv, stdin=None, timeout=120, env=None):
    done = subprocess.run(argv, input=stdin, capture_output=True, timeout=timeout, env=env)
    return done.returncode, done.stdout, done.stderr


class Tool:
    def __init__(self, path, dialect, before):
        self.path = path
        self.dialect = dialect
        self.options = [] if before else ["--dialect", dialect]

    def __call__(self, file, *args, options=()):
        return run([self.path, *self.options, *options, "--", file, *args])

    def supports_dialects(self):
        with tempfile.NamedTemporaryFile(suffix=".ini") as empty:
            status, _, _ = run([self.path, "--dialect", "generic", "--", empty.name, "sections"])
        return status == 0

    def listing(self, file):
        status, out, err = self(file, "list", options=("--format=json",))
        if status != 0:
            return None, err.decode(errors="replace").strip()
        return json.loads(out.decode("utf-8", errors="surrogateescape")), ""


class Dialect:
    """What a dialect module fills in."""

    name = ""
    # After a delete, the program reads the key no more (Samba reads its default instead).
    delete_removes = True

    def prepare(self, scratch):
        """Raises Skip when the program is missing; returns [(label, path)] of the files, copies
        in scratch where the program needs them changed to be read on its own."""
        raise NotImplementedError

    def read(self, path, hint):
        """{(section, key): [values]} as the program reads path, the one in effect last; None when
        it refuses the file. hint: the (section, key) pairs the tool lists, for a program that
        must be asked key by key."""
        raise NotImplementedError

    def read_many(self, files):
        """read of each (path, hint): a program that starts slowly reads them in one run."""
        return [self.read(path, hint) for path, hint in files]

    def program_name(self, section, key, tool_has_dialects):
        """The program's name of a section and key as the tool lists them."""
        return section, key

    def new_value(self, section, key, value):
        return "halvet-set"

    def new_key(self, reading, section):
        return NEW_KEY, "halvet-new"

    def edit_sections(self, reading):
        """The sections a new key goes into: the first and the last the program reads."""
        sections = list(dict.fromkeys(s for s, _ in reading))
        return sections[:1] + sections[-1:] if len(sections) > 1 else sections

    def compared(self, key_value, tool_value):
        return key_value == tool_value

    def ignored(self, name):
        """A (section, key) the program reads in a way that cannot be compared."""
        return False

    def related(self, name):
        """The keys whose reading the program derives from name's: not compared after its edit."""
        return set()

    @staticmethod
    def normal(value):
        """A value as it is compared between two readings of the program."""
        return value

    def extra_checks(self, label, path, reading, tool, scratch):
        """Further differences a dialect checks (systemd-analyze verify); [(kind, section, key,
        detail)]."""
        return []


def changed_keys(before, after, expected, normal):
    """The keys whose reading in after is not what expected says: {key: value in effect, or None
    for gone} over before."""
    want = {k: normal(v[-1]) for k, v in before.items()}
    for key, value in expected.items():
        if value is None:
            want.pop(key, None)
        else:
            want[key] = normal(value)
    got = {k: normal(v[-1]) for k, v in after.items()}
    return sorted((k for k in set(want) | set(got) if want.get(k) != got.get(k)), key=repr)


class Checker:
    def __init__(self, dialect, tool, scratch):
        self.dialect = dialect
        self.tool = tool
        self.scratch = scratch
        self.has_dialects = bool(tool.options)
        self.figures = {"files": 0, "refused-by-program": 0, "keys": 0, "read-same": 0,
                        "edits": 0, "edits-same": 0, "generic-edits": 0, "generic-refused": 0}

    def copy(self, path):
        folder = tempfile.mkdtemp(dir=self.scratch)
        target = os.path.join(folder, os.path.basename(path))
        shutil.copyfile(path, target)
        return target

    def check_file(self, label, path):
        """[(kind, label, section, key, detail)] and the file's figures."""
        d = self.dialect
        differences = []
        refusals = []
        listing, why = self.tool.listing(path)
        tool_names = {}
        if listing is not None:
            for part in listing:
                for key, _ in part["keys"]:
                    tool_names.setdefault(d.program_name(part["section"], key, self.has_dialects),
                                          (part["section"], key))
        tool_names = {n: t for n, t in tool_names.items() if not d.ignored(n)}
        reading = d.read(path, set(tool_names))
        if reading is None:
            return differences, {"refused-by-program": 1}, refusals
        reading = {n: v for n, v in reading.items() if not d.ignored(n)}
        figures = {"files": 1, "keys": len(reading), "read-same": 0, "edits": 0, "edits-same": 0}
        if listing is None:
            differences.append(("list", label, "", "", why))
        for name in sorted(set(tool_names) - set(reading), key=repr):
            differences.append(("extra", label, name[0], name[1],
                                "the tool lists a key the program does not read"))

        def tool_name(name):
            return tool_names.get(name, name)

        for name in sample(reading, READ_SAMPLE):
            values = reading[name]
            section, key = tool_name(name)
            status, out, err = self.tool(path, "get", section, key)
            answer = out.decode("utf-8", errors="surrogateescape")
            ok = status == 0 and answer.endswith("\n") and d.compared(values[-1], answer[:-1])
            if ok and len(values) > 1:
                status, out, err = self.tool(path, "get-all", section, key)
                answer = out.decode("utf-8", errors="surrogateescape")
                ok = status == 0 and answer == "".join(v + "\n" for v in values)
            if ok:
                figures["read-same"] += 1
            else:
                differences.append(("get", label, name[0], name[1],
                                    f"program {values if len(values) > 1 else values[-1]!r}, "
                                    f"tool exit {status} {answer!r} {err.decode(errors='replace').strip()}"))
        figures["read-same"] += len(reading) - min(len(reading), READ_SAMPLE)

        edits = []
        for name in sample(reading, EDIT_SAMPLE):
            value = d.new_value(name[0], name[1], reading[name][-1])
            edits.append(("set", name, ("set", *tool_name(name), value), {name: value}))
            edits.append(("delete", name, ("delete", *tool_name(name)),
                          {name: None} if d.delete_removes else {}))
        for section in d.edit_sections(reading):
            key, value = d.new_key(reading, section)
            tool_section = next((tool_name(n)[0] for n in reading if n[0] == section), section)
            read_as = (section, d.program_name(tool_section, key, self.has_dialects)[1])
            edits.append(("add", read_as, ("set", tool_section, key, value), {read_as: value}))
        # Every edit first, each on a copy of its own; then the program reads them all at once.
        edited = []
        for kind, name, args, expected in edits:
            figures["edits"] += 1
            copy = self.copy(path)
            status, _, err = self.tool(copy, *args)
            if status != 0:
                differences.append((kind, label, name[0], name[1],
                                    f"tool exit {status}: {err.decode(errors='replace').strip()}"))
            else:
                edited.append((kind, name, expected, copy))
        readings = d.read_many([(copy, set(reading) | set(expected))
                                for _, _, expected, copy in edited])
        for (kind, name, expected, copy), after in zip(edited, readings):
            if after is None:
                differences.append((kind, label, name[0], name[1], "the program refuses the file"))
                continue
            after = {n: v for n, v in after.items() if not d.ignored(n)}
            skip = (d.related(name) - {name}) | ({name} if kind == "delete" and not d.delete_removes
                                                else set())
            after = {k: v for k, v in after.items() if k not in skip}
            base = {k: v for k, v in reading.items() if k not in skip}
            wrong = changed_keys(base, after, expected, d.normal)
            if wrong:
                first = wrong[0]
                differences.append((kind, label, name[0], name[1],
                                    f"{len(wrong)} keys read otherwise, first {first}: "
                                    f"{after.get(first, ['(none)'])[-1]!r}"))
            else:
                figures["edits-same"] += 1
        if self.has_dialects:
            for kind, name, args, expected in edits:
                status, _, err = run([self.tool.path, "--dialect", "generic", "--check", "--",
                                      path, *args])
                figures["generic-edits"] = figures.get("generic-edits", 0) + 1
                if status == 2 and b"ambiguous" in err.lower() or status == 2 and b"--dialect" in err:
                    figures["generic-refused"] = figures.get("generic-refused", 0) + 1
                    refusals.append(
                        (label, args, err.decode(errors="replace").strip()))
        for kind, section, key, detail in d.extra_checks(label, path, reading, self.tool,
                                                          self.scratch):
            differences.append((kind, label, section, key, detail))
        return differences, figures, refusals


CHECKER = None


def check_one(entry):
    return CHECKER.check_file(*entry)


def known_path(dialect):
    return os.path.join(HERE, "known", dialect + ".txt")


def read_known(path):
    known = set()
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    known.add(tuple(line.rstrip("\n").split("\t")))
    except FileNotFoundError:
        pass
    return known


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def write_known(path, dialect, differences):
    lines = sorted({"\t".join(escape(x) for x in d[:4]) for d in differences})
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# Differences between the tool's {dialect} reading and its program's that the\n"
                "# conformance test expects: kind, file, section, key, one a line, tab between.\n"
                "# The test fails on any other, and on one listed here that is gone.\n")
        for line in lines:
            f.write(line + "\n")


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    sys.path.insert(0, HERE)
    # The dialect modules import this one: as the very module that runs, so that Skip is one.
    sys.modules.setdefault("oracle", sys.modules[__name__])
    dialect_module = __import__(args[0] + "_oracle")
    tool_path = args[1]
    before = "--before" in args
    figures_only = "--figures" in args
    d = dialect_module.DIALECT
    tool = Tool(tool_path, d.name, before)
    if not before and not tool.supports_dialects():
        print(f"{d.name}: the tool takes no --dialect")
        return 1
    # The common grammar has no list of its own: its figures only.
    figures_only = figures_only or before
    known_file = known_path(d.name)
    # Every edit saves a file, flushed to disk: in memory where the machine has a tmpfs for it.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix=f"halvet-{d.name}-", dir=memory) as scratch:
        try:
            files = d.prepare(scratch)
        except Skip as why:
            print(f"{d.name}: skipped: {why}")
            return SKIPPED
        if not files:
            print(f"{d.name}: skipped: no files found")
            return SKIPPED
        checker = Checker(d, tool, os.path.join(scratch, "edits"))
        os.makedirs(checker.scratch)
        # Processes, not threads: starting the tool thousands of times keeps Python itself busy.
        global CHECKER
        CHECKER = checker
        workers = getattr(d, "workers", None) or min(16, os.cpu_count() or 2)
        with multiprocessing.get_context("fork").Pool(workers) as pool:
            results = pool.map(check_one, files, chunksize=1)
    totals = {}
    differences = []
    refusals = []
    for diffs, figures, refused in results:
        differences.extend(diffs)
        refusals.extend(refused)
        for k, v in figures.items():
            totals[k] = totals.get(k, 0) + v
    reads = totals.get("keys", 0)
    print(f"{d.name}: {'no --dialect' if before else '--dialect ' + d.name}")
    print(f"files the program reads: {totals.get('files', 0)} "
          f"(refused by the program: {totals.get('refused-by-program', 0)})")
    print(f"keys the program reads: {reads}; the tool's get agrees on {totals.get('read-same', 0)}")
    print(f"edits: {totals.get('edits', 0)}; the program reads just the change after "
          f"{totals.get('edits-same', 0)}")
    if checker.has_dialects:
        print(f"generic dialect: {totals.get('generic-refused', 0)} of "
              f"{totals.get('generic-edits', 0)} edits refused as ambiguous")
        # A line the dialects read otherwise, or a value they would read back otherwise.
        by_kind = {}
        for refusal in refusals:
            kind = "lines" if "lines differently" in refusal[2] else \
                "value" if "value differently" in refusal[2] else "other"
            by_kind.setdefault(kind, []).append(refusal)
        for kind, found in sorted(by_kind.items()):
            print(f"  refused for the {kind}: {len(found)}, in {len({r[0] for r in found})} files")
            for label, edit_args, message in found[:3]:
                print(f"    {label}: {' '.join(edit_args)}: {message.split(': ', 2)[-1]}")
    kinds = {}
    for diff in differences:
        kinds[diff[0]] = kinds.get(diff[0], 0) + 1
    print("differences by kind: " + (", ".join(f"{k} {n}" for k, n in sorted(kinds.items()))
                                     or "none"))
    if "--write-known" in args:
        write_known(known_file, d.name, differences)
        return 0
    known = read_known(known_file)
    found = {tuple(escape(x) for x in diff[:4]): diff for diff in differences}
    new = sorted(set(found) - known)
    gone = sorted(known - set(found))
    for key in sorted(found) if figures_only else new:
        diff = found[key]
        mark = "" if figures_only and key in known else "NEW "
        print(f"  {mark}{diff[0]} {diff[1]} [{diff[2]}] {diff[3]!r}: {diff[4]}")
    for key in gone:
        print(f"  GONE (fixed? take it off {os.path.relpath(known_file, HERE)}): {' '.join(key)}")
    if figures_only:
        return 0
    print(f"known differences: {len(known)}; found: {len(found)}; new: {len(new)}; "
          f"gone: {len(gone)}")
    return 1 if new or gone else 0


if __name__ == "__main__":
    sys.exit(main())
