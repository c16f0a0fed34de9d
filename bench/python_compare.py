"""One edit of a settings file from Python, by the module halvet, by configparser and by iniparse:
read the file, set one key, save it; then how many lines each changed.

    python3 bench/python_compare.py generate 10M big.ini        # a file of that many bytes
    python3 bench/python_compare.py edit PEER SOURCE WORK SECTION KEY VALUE
    python3 bench/python_compare.py lines SOURCE WORK           # changed lines (diff's < and >)
    python3 bench/python_compare.py report SOURCE SECTION KEY VALUE [RUNS]  # lines, in-process ms

edit copies SOURCE to WORK, then PEER (halvet, configparser, iniparse; nothing, for the floor of
the interpreter's start and the copy) reads WORK, sets the key
and writes WORK back; each run is one whole process, start-up and import included, so that two
peers can be run in turns by an outside timer (see bench/README.md). report runs the peers in
turns RUNS times (5) inside one process and prints, for each, the lines it changed and the medians
of its read, set and save, and of their sum as a ratio to Halvet's. The module is found on PYTHONPATH (the
build's python/ folder); iniparse is Debian's python3-iniparse.
"""

import configparser
import os
import shutil
import statistics
import subprocess
import sys
import time


def generate(size: int, path: str) -> None:
    """A php.ini-like file of exactly size bytes: sections of 16 to 24 "key = value" lines with
    comments among them and a blank line between sections, LF line ends."""
    out = []
    written = 0
    section = 0
    while written < size:
        lines = [f"[section_{section}]\n", f"; settings of part {section}\n"]
        for k in range(16 + section % 9):
            if k % 4 == 3:
                lines.append(f"; key_{k} = {k * 7}: the default\n")
            lines.append(f"key_{k} = value {section}.{k}\n")
        lines.append("\n")
        chunk = "".join(lines)
        out.append(chunk)
        written += len(chunk)
        section += 1
    text = "".join(out)[:size]
    text = text[: text.rfind("\n") + 1]
    text += ";" * (size - len(text) - 1) + "\n" if size - len(text) > 1 else "\n" * (size - len(text))
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def edit_halvet(work: str, section: str, key: str, value: str) -> list[float]:
    import halvet

    start = time.perf_counter()
    with halvet.open(work) as doc:
        read = time.perf_counter()
        doc[section][key] = value
        edited = time.perf_counter()
    return [read - start, edited - read, time.perf_counter() - edited]


def edit_configparser(work: str, section: str, key: str, value: str) -> list[float]:
    start = time.perf_counter()
    # As close as configparser goes: no interpolation, names kept as written.
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(work, encoding="utf-8") as source:
        parser.read_file(source)
    read = time.perf_counter()
    parser[section][key] = value
    edited = time.perf_counter()
    with open(work, "w", encoding="utf-8") as target:
        parser.write(target)
    return [read - start, edited - read, time.perf_counter() - edited]


def edit_iniparse(work: str, section: str, key: str, value: str) -> list[float]:
    import iniparse

    start = time.perf_counter()
    with open(work, encoding="utf-8") as source:
        config = iniparse.INIConfig(source)
    read = time.perf_counter()
    config[section][key] = value
    edited = time.perf_counter()
    with open(work, "w", encoding="utf-8") as target:
        target.write(str(config))
    return [read - start, edited - read, time.perf_counter() - edited]


def edit_nothing(_work: str, _section: str, _key: str, _value: str) -> list[float]:
    """The floor of an edit run: the interpreter's start and the copy, which every peer pays."""
    return [0.0, 0.0, 0.0]


PEERS = {"halvet": edit_halvet, "configparser": edit_configparser, "iniparse": edit_iniparse}
EDITS = {**PEERS, "nothing": edit_nothing}


def changed_lines(source: str, work: str) -> int:
    # A line replaced is one line changed: the larger of the lines taken out and put in.
    diff = subprocess.run(["diff", source, work], capture_output=True, check=False)
    marks = [line[:1] for line in diff.stdout.splitlines()]
    return max(marks.count(b"<"), marks.count(b">"))


def main(args: list[str]) -> int:
    if args[:1] == ["generate"] and len(args) == 3:
        units = {"K": 1 << 10, "M": 1 << 20}
        size = args[1]
        generate(int(size[:-1]) * units[size[-1]] if size[-1] in units else int(size), args[2])
        return 0
    if args[:1] == ["edit"] and len(args) == 7:
        peer, source, work, section, key, value = args[1:]
        shutil.copyfile(source, work)
        EDITS[peer](work, section, key, value)
        return 0
    if args[:1] == ["lines"] and len(args) == 3:
        print(changed_lines(args[1], args[2]))
        return 0
    if args[:1] == ["report"] and len(args) in (5, 6):
        source, section, key, value = args[1:5]
        runs = int(args[5]) if len(args) == 6 else 5
        work = source + ".work"
        times = {peer: [] for peer in PEERS}
        lines = {}
        for _ in range(runs):
            for peer, edit in PEERS.items():
                shutil.copyfile(source, work)
                times[peer].append(edit(work, section, key, value))
                lines[peer] = changed_lines(source, work)
        os.remove(work)
        print(f"{os.path.getsize(source)} bytes: set [{section}] {key} = {value}; medians of {runs}")
        base = statistics.median(sum(t) for t in times["halvet"])
        for peer, runs_of_peer in times.items():
            phases = [statistics.median(t[i] for t in runs_of_peer) * 1000 for i in range(3)]
            whole = statistics.median(sum(t) for t in runs_of_peer)
            print(f"| {peer} | {lines[peer]} | {phases[0]:.1f} | {phases[1]:.2f} | {phases[2]:.1f} "
                  f"| {whole * 1000:.1f} | {whole / base:.1f}x |")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
