"""Runs the load-and-save work of Halvet and its peers side by side on the same generated files.

Called by bench/compare after the build; see bench/README.md. For every program and size it takes the
median wall time and the median peak resident memory of several whole-process runs (wait4 of the
child, in a small launcher), and prints them with their ratios to Halvet's load and save.
"""

import argparse
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

MIB = 1 << 20
SLOW_RUN_SECONDS = 5.0  # a program this slow is run three times at most
SLOW_RUNS = 3


@dataclass
class Figure:
    seconds: float
    peak_bytes: int


def run_once(measurer, command, stdout_path):
    """One run of command; its wall time and peak RSS. Fails loudly on a non-zero exit."""
    launched = subprocess.run([measurer, stdout_path, *command], check=True, capture_output=True,
                              text=True)
    seconds, peak_kib, status = launched.stdout.split()[:3]
    if status != "0":
        sys.exit(f"compare: {' '.join(command)} exited with {status}: {launched.stderr.strip()}")
    return Figure(float(seconds), int(peak_kib) * 1024)


def measure_rows(measurer, commands, runs, work, before_each=None):
    """Median figures, last output and run count of each command, run in turns: one run of each
    command, then the next round, so that a change in the machine's load meets them all alike."""
    figures = [[] for _ in commands]
    outputs = [""] * len(commands)
    order = list(range(len(commands)))
    shuffler = random.Random(len(commands))  # the same orders on every machine
    for _ in range(runs):
        # Each round in another order, so that no command always runs right after the same other:
        # on a disk that discards freed blocks, a writer that follows the removal of another's file
        # can pay for it.
        shuffler.shuffle(order)
        for index in order:
            command = commands[index]
            done = figures[index]
            if done and done[-1].seconds > SLOW_RUN_SECONDS and len(done) >= SLOW_RUNS:
                continue
            if before_each:
                before_each()
            # Written-back pages of the run before would otherwise slow this one's writes.
            os.sync()
            stdout_path = os.path.join(work, "stdout.txt")
            done.append(run_once(measurer, command, stdout_path))
            with open(stdout_path, "rb") as out:
                outputs[index] = out.read().decode(errors="replace").strip()
    results = []
    for index, done in enumerate(figures):
        median = Figure(statistics.median(f.seconds for f in done),
                        int(statistics.median(f.peak_bytes for f in done)))
        results.append((median, outputs[index], len(done)))
    return results


def measure(measurer, command, runs, work, before_each=None):
    return measure_rows(measurer, [command], runs, work, before_each)[0]


def counts_of(output):
    found = re.match(r"(\d+) sections, (\d+) keys", output)
    return (int(found.group(1)), int(found.group(2))) if found else None


def last_section_and_key(path):
    """The name of the last section of the file and of the last key line in it."""
    section = key = None
    with open(path, "rb") as source:
        for line in source.read().split(b"\r\n"):
            if len(line) >= 2 and line.startswith(b"[") and line.endswith(b"]"):
                section, key = line[1:-1], None
            elif section is not None and not line.startswith(b";") and b"=" in line:
                key = line.split(b"=", 1)[0]
    return section.decode(), key.decode()


def format_ms(seconds):
    return f"{seconds * 1000:.1f}" if seconds < 10 else f"{seconds * 1000:.0f}"


def format_ratio(value, base):
    return f"{value / base:.2f}x" if base > 0 else "-"


def machine_line():
    model = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = os.cpu_count()
    return f"{cores} cores{', ' + model if model else ''}, {platform.system()} {platform.release()}"


def line_count(path):
    """LF count, plus one for a last line without one: the lines that the floor counts."""
    lines = 0
    last = b"\n"
    with open(path, "rb") as source:
        while block := source.read(1 << 24):
            lines += block.count(b"\n")
            last = block[-1:]
    return lines + (last != b"\n")


def generate(program, size_mib, path, work):
    """The benchmark's file of size_mib MiB. Beyond 1 GiB the 256 MiB file is written again and
    again (its sections then repeat), so that no generator holds gigabytes in memory."""
    piece_mib = 256
    if size_mib <= 1024:
        subprocess.run([program("halvet-bench-generate"), f"{size_mib}M", path], check=True)
        return
    piece = os.path.join(work, "piece.ini")
    subprocess.run([program("halvet-bench-generate"), f"{piece_mib}M", piece], check=True)
    with open(path, "wb") as out, open(piece, "rb") as source:
        for _ in range(-(-size_mib // piece_mib)):
            source.seek(0)
            shutil.copyfileobj(source, out, 1 << 24)
    os.remove(piece)


def room_for(size_mib, work):
    """Whether the work folder holds a source and a saved copy of the size, with room to spare."""
    needed = 2 * size_mib * MIB + 512 * MIB
    return shutil.disk_usage(work).free >= needed


def has_common_grammar(halvet, work):
    """Whether this build's Halvet has the common grammar (its peer then takes --common)."""
    probe = os.path.join(work, "probe.ini")
    with open(probe, "w", encoding="utf-8") as out:
        out.write("[s]\nk=v\n")
    found = subprocess.run([halvet, "--common", "read", probe], capture_output=True).returncode == 0
    os.remove(probe)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder of the built bench programs")
    parser.add_argument("--tool", help="the halvet command-line tool; its rows are skipped when absent")
    parser.add_argument("--sizes", default="1,10,100,1024",
                        help="file sizes in MiB, comma-separated; beyond 100 MiB only Halvet and "
                             "the floors run, and a size the disk has no room for is skipped")
    parser.add_argument("--runs", type=int, default=5, help="runs per program and size")
    parser.add_argument("--before", help="another build's halvet-peer-halvet, run beside this one")
    parser.add_argument("--huge", action="store_true",
                        help="also read and save a file of 4.5 GiB (one run; needs about 7 GiB of "
                             "memory and 10 GiB of disk)")
    parser.add_argument("--no-peers", action="store_true",
                        help="only Halvet and the floors: no inih, SimpleIni, configparser or tool")
    parser.add_argument("--markdown", help="also write the tables as Markdown to this file")
    args = parser.parse_args()

    def program(name):
        return os.path.join(args.bin, name)

    measurer = program("halvet-bench-measure")
    here = os.path.dirname(os.path.abspath(__file__))
    configparser_script = os.path.join(here, "peers", "configparser_load_save.py")
    sizes = [int(size) for size in args.sizes.split(",")]
    if args.huge:
        sizes.append(4608)
    work = tempfile.mkdtemp(prefix="halvet-compare-")
    grammars = [("", [])]
    if has_common_grammar(program("halvet-peer-halvet"), work):
        grammars.append((" (common grammar)", ["--common"]))
    # The build before in the same grammars, as far as it has them.
    before_grammars = []
    if args.before:
        before_grammars = [(grammar, flags) for grammar, flags in grammars
                           if not flags or has_common_grammar(args.before, work)]
    tables = []
    checks = []
    by_size = {}
    try:
        for size in sizes:
            if not room_for(size, work):
                free = shutil.disk_usage(work).free / MIB
                print(f"compare: skipping {size} MiB: {work} has {free:.0f} MiB free, "
                      f"{2 * size + 512} MiB needed", file=sys.stderr)
                continue
            source = os.path.join(work, f"generated-{size}M.ini")
            target = os.path.join(work, "saved.ini")
            generate(program, size, source, work)
            file_bytes = os.path.getsize(source)
            lines_in_file = line_count(source)
            halvet = program("halvet-peer-halvet")
            rows = [
                ("floor: read, memchr, durable write", [program("halvet-peer-floor"), source, target]),
                ("read floor: read, memchr", [program("halvet-peer-floor"), "read", source]),
            ]
            for grammar, flags in grammars:
                rows += [
                    (f"Halvet{grammar}: Read, Save", [halvet, *flags, "load-save", source, target]),
                    (f"Halvet{grammar}: Read, Save, KeepLayout",
                     [halvet, *flags, "load-save-kept", source, target]),
                    (f"Halvet{grammar}: Read alone", [halvet, *flags, "read", source]),
                ]
            for grammar, flags in before_grammars:
                rows += [
                    (f"Halvet before{grammar}: Read, Save",
                     [args.before, *flags, "load-save", source, target]),
                    (f"Halvet before{grammar}: Read, Save, KeepLayout",
                     [args.before, *flags, "load-save-kept", source, target]),
                    (f"Halvet before{grammar}: Read alone", [args.before, *flags, "read", source]),
                ]
            if size <= 100 and not args.no_peers:
                rows += [
                    ("inih: ini_parse, counting", [program("halvet-peer-inih"), source]),
                    ("SimpleIni: LoadFile, SaveFile",
                     [program("halvet-peer-simpleini"), source, target]),
                    ("configparser: read, write",
                     [sys.executable, configparser_script, source, target]),
                ]

            def remove_target():
                # Every writer starts from no file rather than truncating the last one's.
                if os.path.exists(target):
                    os.remove(target)

            runs = 1 if size > 1024 else args.runs
            print(f"  {size} MiB: {', '.join(label for label, _ in rows)} ...", file=sys.stderr,
                  flush=True)
            measured = measure_rows(measurer, [command for _, command in rows], runs, work,
                                    remove_target)
            results = [(label, figure, count)
                       for (label, _), (figure, _, count) in zip(rows, measured)]

            # The saved file must read back as the model it was saved from.
            _, output, _ = measure(measurer, [halvet, "load-save", source, target], 1, work,
                                   remove_target)
            _, saved_output, _ = measure(measurer, [halvet, "read", target], 1, work)
            if counts_of(output) is None or counts_of(saved_output) != counts_of(output):
                sys.exit(f"compare: the saved {size} MiB file reads back as '{saved_output}', "
                         f"the source as '{output}'")
            by_label = {label: figure for label, figure, _ in results}
            by_size[size] = by_label
            floor = by_label["floor: read, memchr, durable write"]
            read_floor = by_label["read floor: read, memchr"]
            lines = [f"### {size} MiB: {file_bytes} bytes, {lines_in_file} lines, "
                     f"{os.cpu_count()} cores (the model: {output})", "",
                     "| Program | Runs | Median wall ms | vs floor | vs read floor | Peak RSS MiB "
                     "| RSS / file |",
                     "|---|---:|---:|---:|---:|---:|---:|"]
            for label, figure, count in results:
                lines.append(f"| {label} | {count} | {format_ms(figure.seconds)} "
                             f"| {format_ratio(figure.seconds, floor.seconds)} "
                             f"| {format_ratio(figure.seconds, read_floor.seconds)} "
                             f"| {figure.peak_bytes / MIB:.1f} "
                             f"| {figure.peak_bytes / file_bytes:.2f} |")
            tables.append("\n".join(lines))
            for used in (source, target):
                if os.path.exists(used):
                    os.remove(used)  # the large files would crowd a small disk

            save = by_label["Halvet: Read, Save"]
            for grammar, _ in grammars:
                save_in = by_label[f"Halvet{grammar}: Read, Save"]
                kept = by_label[f"Halvet{grammar}: Read, Save, KeepLayout"]
                read = by_label[f"Halvet{grammar}: Read alone"]
                if size >= 10:
                    checks += [
                        (f"Read + Save{grammar} within 1.15x the floor ({size} MiB)",
                         save_in.seconds / floor.seconds, "<=", 1.15),
                        (f"Read + Save{grammar}, KeepLayout, within 1.15x the floor ({size} MiB)",
                         kept.seconds / floor.seconds, "<=", 1.15),
                        (f"Read{grammar} within 1.3x the read floor ({size} MiB)",
                         read.seconds / read_floor.seconds, "<=", 1.3),
                    ]
                if size >= 100:
                    checks += [
                        (f"peak memory of Read + Save{grammar} within 1.4x the file ({size} MiB)",
                         save_in.peak_bytes / file_bytes, "<=", 1.4),
                        (f"peak memory of Read{grammar} within 1.4x the file ({size} MiB)",
                         read.peak_bytes / file_bytes, "<=", 1.4),
                    ]
            if size == 100 and "SimpleIni: LoadFile, SaveFile" in by_label:
                checks.append((f"SimpleIni at least 3x slower ({size} MiB)",
                               by_label["SimpleIni: LoadFile, SaveFile"].seconds / save.seconds,
                               ">=", 3.0))

        for small, large, bound in ((10, 100, 10.5), (100, 1024, 10.5)):
            if small in by_size and large in by_size:
                for grammar, _ in grammars:
                    for mode in ("Read, Save", "Read, Save, KeepLayout", "Read alone"):
                        label = f"Halvet{grammar}: {mode}"
                        ratio = by_size[large][label].seconds / by_size[small][label].seconds
                        checks.append((f"{mode}{grammar} {large} MiB over {small} MiB at most "
                                       f"{bound}x", ratio, "<=", bound))

        tool_table = None if args.no_peers else tool_rows(args, work, program)
        if tool_table:
            tables.append(tool_table[0])
            checks.append(tool_table[1])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    check_lines = ["### Targets", "", "| Target | Figure | Met |", "|---|---:|:---:|"]
    for name, value, relation, bound in checks:
        met = value <= bound if relation == "<=" else value >= bound
        check_lines.append(f"| {name} | {value:.2f} | {'yes' if met else 'NO'} |")
    tables.append("\n".join(check_lines))

    text = (f"Machine: {machine_line()}. Median of {args.runs} runs taken in turns (slow "
            f"programs: {SLOW_RUNS}; beyond 1 GiB one run), whole processes, files in the page "
            f"cache, a sync before each run, Save replacing the file (a new file, fsync, rename, "
            f"fsync of the folder).\n\n" + "\n\n".join(tables) + "\n")
    print(text)
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as out:
            out.write(text)


def tool_rows(args, work, program):
    """The get and set rows of the halvet tool against crudini on the 1 MiB file, or None."""
    tool = args.tool
    if not tool or not (os.path.isfile(tool) and os.access(tool, os.X_OK)):
        print(f"compare: the halvet tool is not built ({tool or 'no path given'}); skipping its "
              "get/set rows against crudini. Build cli/ or pass --tool PATH.", file=sys.stderr)
        return None
    crudini = shutil.which("crudini")
    if crudini is None:
        print("compare: crudini is not installed; skipping the tool rows.", file=sys.stderr)
        return None
    pristine = os.path.join(work, "tool-1M.ini")
    subprocess.run([program("halvet-bench-generate"), "1M", pristine], check=True)
    edited = os.path.join(work, "tool-edited.ini")
    section, key = last_section_and_key(pristine)

    def fresh_copy():
        shutil.copyfile(pristine, edited)

    fresh_copy()
    rows = [
        ("halvet FILE get", [tool, edited, "get", section, key], None),
        ("crudini --get", [crudini, "--get", edited, section, key], None),
        ("halvet FILE set", [tool, edited, "set", section, "added_key", "1"], fresh_copy),
        ("crudini --set", [crudini, "--set", edited, section, "added_key", "1"], fresh_copy),
    ]
    figures = {}
    lines = ["### The tool on the 1 MiB file (last key of the last section; set adds a key)", "",
             "| Command | Runs | Median wall ms | vs halvet | Peak RSS MiB |",
             "|---|---:|---:|---:|---:|"]
    for label, command, before_each in rows:
        print(f"  tool: {label} ...", file=sys.stderr, flush=True)
        figure, _, runs = measure(program("halvet-bench-measure"), command, args.runs,
                                  work, before_each)
        figures[label] = (figure, runs)
    for label, (figure, runs) in figures.items():
        base = figures["halvet FILE get" if "get" in label else "halvet FILE set"][0]
        lines.append(f"| {label} | {runs} | {format_ms(figure.seconds)} "
                     f"| {format_ratio(figure.seconds, base.seconds)} "
                     f"| {figure.peak_bytes / MIB:.1f} |")
    ratio = figures["crudini --get"][0].seconds / figures["halvet FILE get"][0].seconds
    return "\n".join(lines), ("halvet FILE get at least 20x faster than crudini --get (1 MiB)",
                              ratio, ">=", 20.0)


if __name__ == "__main__":
    main()
