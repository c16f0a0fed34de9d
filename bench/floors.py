"""Halvet against its floors: the parallel read and save, the in-memory copy, the static small-file
programs, and SimpleIni's and a hash map's lookups.

Called by bench/floors after the build; see bench/README.md. Every large-file row runs in the same
round as its floor, one whole process each, in a shuffled order; its ratio is the median of the
rounds' ratios (a pair taken in turns, as the machine's drift meets both alike), with the median
wall time, CPU time (user + system, every thread's) and peak memory beside it.
"""

import argparse
import filecmp
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

import compare

MIB = 1 << 20


def run_measured(measurer, command, work):
    """One run: (wall s, CPU s, peak bytes, stdout)."""
    stdout_path = os.path.join(work, "stdout.txt")
    launched = subprocess.run([measurer, stdout_path, *command], check=True, capture_output=True,
                              text=True)
    seconds, peak_kib, status, cpu = launched.stdout.split()
    if status != "0":
        sys.exit(f"floors: {' '.join(command)} exited with {status}: {launched.stderr.strip()}")
    with open(stdout_path, "rb") as out:
        printed = out.read().decode(errors="replace").strip()
    return float(seconds), float(cpu), int(peak_kib) * 1024, printed


def rounds(measurer, rows, count, work, before_each=None, in_process=False):
    """rows: (label, command, floor label or None). Runs every command once a round, in a shuffled
    order, count rounds; returns label -> dict of medians and of the ratios to its floor.
    in_process: the program prints '<ms> <CPU ms> ...' of its own calls, which stand for wall and
    CPU time."""
    samples = {label: [] for label, _, _ in rows}
    order = list(range(len(rows)))
    shuffler = random.Random(len(rows) * 7 + count)
    for _ in range(count):
        shuffler.shuffle(order)
        for index in order:
            label, command, _ = rows[index]
            if before_each:
                before_each()
            os.sync()
            wall, cpu, peak, printed = run_measured(measurer, command, work)
            if in_process:
                fields = printed.split()
                wall, cpu = float(fields[0]) / 1000, float(fields[1]) / 1000
            samples[label].append((wall, cpu, peak))
    figures = {}
    for label, _, floor in rows:
        done = samples[label]
        figure = {
            "runs": len(done),
            "wall": statistics.median(s[0] for s in done),
            "cpu": statistics.median(s[1] for s in done),
            "peak": statistics.median(s[2] for s in done),
        }
        if floor:
            base = samples[floor]
            figure["ratio"] = statistics.median(a[0] / b[0] for a, b in zip(done, base))
            figure["cpu_ratio"] = statistics.median(a[1] / b[1] for a, b in zip(done, base))
            figure["spread"] = (min(a[0] / b[0] for a, b in zip(done, base)),
                                max(a[0] / b[0] for a, b in zip(done, base)))
        figures[label] = figure
    return figures


def ms(seconds):
    value = seconds * 1000
    return f"{value:.3f}" if value < 1 else f"{value:.1f}" if value < 10000 else f"{value:.0f}"


PARALLEL_READ = "parallel floor: pread in parts, AVX2 count"
PARALLEL_SAVE = "parallel floor: the same, durable write"
MEMORY_FLOOR = "in-memory floor: copy and count in parts"


def large_rows(program, source, target, cores):
    halvet = program("halvet-peer-halvet")
    floor = program("halvet-peer-parallel-floor")
    prefix = ["taskset", "-c", cores] if cores else []
    rows = [
        (PARALLEL_READ, [floor, "read", source], None),
        (PARALLEL_SAVE, [floor, "save", source, target], None),
        ("old read floor: one read, memchr", [program("halvet-peer-floor"), "read", source],
         PARALLEL_READ),
        ("old floor: one read, memchr, durable write", [program("halvet-peer-floor"), source,
                                                         target], PARALLEL_SAVE),
        ("Read", [halvet, "read", source], PARALLEL_READ),
        ("Read (common grammar)", [halvet, "--common", "read", source], PARALLEL_READ),
        ("Read + Save, layout kept", [halvet, "load-save-kept", source, target], PARALLEL_SAVE),
        ("Read + Save (common grammar)", [halvet, "--common", "load-save-kept", source, target],
         PARALLEL_SAVE),
        ("Read + Save by design", [halvet, "load-save", source, target], PARALLEL_SAVE),
    ]
    return [(label, prefix + command, floor_label) for label, command, floor_label in rows]


def bytes_rows(program, source, reps, cores):
    halvet = program("halvet-peer-halvet")
    prefix = ["taskset", "-c", cores] if cores else []
    rows = [
        (MEMORY_FLOOR, [program("halvet-peer-parallel-floor"), "bytes", source, str(reps)], None),
        ("ReadBytes", [halvet, "read-bytes", source, str(reps)], MEMORY_FLOOR),
        ("ReadBytes (common grammar)", [halvet, "--common", "read-bytes", source, str(reps)],
         MEMORY_FLOOR),
    ]
    return [(label, prefix + command, floor_label) for label, command, floor_label in rows]


def table(title, figures, file_bytes):
    lines = [title, "",
             "| Row | Runs | Wall ms | CPU ms | CPU / wall | vs floor (pairs' median, min to max) "
             "| CPU vs floor | Peak MiB | Peak / file |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for label, figure in figures.items():
        ratio = (f"{figure['ratio']:.2f}x ({figure['spread'][0]:.2f} to {figure['spread'][1]:.2f})"
                 if "ratio" in figure else "1 (floor)")
        cpu_ratio = f"{figure['cpu_ratio']:.2f}x" if "cpu_ratio" in figure else ""
        lines.append(f"| {label} | {figure['runs']} | {ms(figure['wall'])} | {ms(figure['cpu'])} "
                     f"| {figure['cpu'] / figure['wall']:.1f} | {ratio} | {cpu_ratio} "
                     f"| {figure['peak'] / MIB:.1f} | {figure['peak'] / file_bytes:.2f} |")
    return "\n".join(lines)


GOALS = [
    # (row, bound, least size in MiB)
    ("Read", 1.5, 100),
    ("Read (common grammar)", 1.5, 100),
    ("Read + Save, layout kept", 1.15, 100),
    ("Read + Save (common grammar)", 1.15, 100),
    ("Read + Save by design", 1.4, 100),
    ("ReadBytes", 1.5, 100),
    ("ReadBytes (common grammar)", 1.5, 100),
]


def large_files(args, program, measurer, places, checks, tables):
    pairs = {int(size): int(count) for size, count in
             (item.split(":") for item in args.pairs.split(","))}
    reps = {int(size): int(count) for size, count in
            (item.split(":") for item in args.reps.split(","))}
    sizes = [int(size) for size in args.sizes.split(",")]
    for place_name, folder in places:
        work = tempfile.mkdtemp(prefix="halvet-floors-", dir=folder)
        try:
            for size in sizes:
                source = os.path.join(work, f"generated-{size}M.ini")
                target = os.path.join(work, "saved.ini")
                if shutil.disk_usage(work).free < 2 * size * MIB + 512 * MIB:
                    print(f"floors: skipping {size} MiB in {place_name}: no room", file=sys.stderr)
                    continue
                compare.generate(program, size, source, work)
                file_bytes = os.path.getsize(source)
                same = same_bytes(program, source, target, work, measurer)

                def remove_target():
                    if os.path.exists(target):
                        os.remove(target)

                for cores_name, cores in (("all cores", None), ("2 cores", "0,1")):
                    count = pairs.get(size, 3)
                    print(f"  {place_name}, {size} MiB, {cores_name}: {count} rounds ...",
                          file=sys.stderr, flush=True)
                    figures = rounds(measurer, large_rows(program, source, target, cores), count,
                                     work, remove_target)
                    if place_name == places[0][0]:
                        # In memory, so the same on disk and in the tmpfs: once.
                        figures.update(rounds(measurer, bytes_rows(program, source,
                                                                   reps.get(size, 3), cores),
                                              count, work, in_process=True))
                    title = f"#### {size} MiB, {place_name}, {cores_name} ({file_bytes} bytes)"
                    if MEMORY_FLOOR in figures:
                        title += ("\n\n(The in-memory floor and ReadBytes take the bytes from "
                                  "memory: they run once, in this place's rounds.)")
                    tables.append(table(title, figures, file_bytes))
                    for row, bound, least in GOALS:
                        if size >= least and row in figures:
                            where = "in memory" if row.startswith("ReadBytes") else place_name
                            checks.append((f"{row} at most {bound}x its floor ({size} MiB, "
                                           f"{where}, {cores_name})",
                                           figures[row]["ratio"], bound))
                    for row in ("Read", "Read + Save, layout kept", "Read + Save by design",
                                "Read + Save (common grammar)"):
                        if size >= 100:
                            checks.append((f"peak memory of {row} at most 1.4x the file ({size} "
                                           f"MiB, {place_name}, {cores_name})",
                                           figures[row]["peak"] / file_bytes, 1.4))
                tables.append(f"Saved bytes, {size} MiB, {place_name}: " + same)
                remove_target()
                os.remove(source)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def same_bytes(program, source, target, work, measurer):
    """Whether each save wrote the source's bytes back (cmp), one run each."""
    results = []
    for label, command in (
            ("parallel floor", [program("halvet-peer-parallel-floor"), "save", source, target]),
            ("layout kept", [program("halvet-peer-halvet"), "load-save-kept", source, target]),
            ("common grammar", [program("halvet-peer-halvet"), "--common", "load-save-kept",
                                source, target]),
            ("by design", [program("halvet-peer-halvet"), "load-save", source, target])):
        if os.path.exists(target):
            os.remove(target)
        run_measured(measurer, command, work)
        same = subprocess.run(["cmp", "-s", source, target]).returncode == 0
        results.append(f"{label} {'the same' if same else 'DIFFERENT'}")
        if label == "parallel floor" and not same:
            sys.exit("floors: the parallel floor's output is not its input")
    return ", ".join(results) + " (cmp against the source)."


def strace_calls(command, work):
    """System calls of one run of command, every thread's (strace -c -f)."""
    out = os.path.join(work, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", out, *command], check=True,
                   stdout=subprocess.DEVNULL)
    with open(out, encoding="utf-8") as summary:
        for line in summary:
            fields = line.split()
            if fields and fields[-1] == "total":
                # % time, seconds, usecs/call, calls, [errors,] total
                return int(fields[3])
    return None


def small_files(args, program, measurer, places, tables):
    tool = args.tool
    if not tool or not os.access(tool, os.X_OK):
        print("floors: no halvet tool; skipping the small-file rows", file=sys.stderr)
        return
    folder = places[0][1]
    work = tempfile.mkdtemp(prefix="halvet-floors-small-", dir=folder)
    try:
        pristine = os.path.join(work, "pristine.ini")
        edited = os.path.join(work, "small.ini")
        subprocess.run([program("halvet-bench-generate"), "4K", pristine], check=True)
        shutil.copyfile(pristine, edited)
        section, key = compare.last_section_and_key(pristine)
        small = program("halvet-peer-small-floor")

        def fresh_copy():
            shutil.copyfile(pristine, edited)

        reps = 2000
        inside = rounds(measurer, [
            ("plain floor: open, read, memchr, close",
             [program("halvet-peer-parallel-floor"), "small", edited, str(reps)], None),
            ("Read of the 4 KB file", [program("halvet-peer-halvet"), "read-small", edited,
                                        str(reps)], "plain floor: open, read, memchr, close"),
        ], args.small_pairs, work, in_process=True)
        gets = rounds(measurer, [
            ("static floor: get", [small, "get", edited, section, key], None),
            ("halvet F get", [tool, edited, "get", section, key], "static floor: get"),
        ], args.small_pairs * 3, work)
        sets = rounds(measurer, [
            ("static floor: set (flock, durable save)",
             [small, "set", edited, section, "added_key", "1"], None),
            ("halvet F set", [tool, edited, "set", section, "added_key", "1"],
             "static floor: set (flock, durable save)"),
        ], args.small_pairs * 3, work, fresh_copy)

        def calls_per_read(command):
            one = strace_calls([*command, "1"], work)
            many = strace_calls([*command, "101"], work)
            return None if one is None or many is None else (many - one) / 100

        counts = {
            "plain floor: open, read, memchr, close":
                calls_per_read([program("halvet-peer-parallel-floor"), "small", edited]),
            "Read of the 4 KB file":
                calls_per_read([program("halvet-peer-halvet"), "read-small", edited]),
            "static floor: get": strace_calls([small, "get", edited, section, key], work),
            "halvet F get": strace_calls([tool, edited, "get", section, key], work),
        }
        fresh_copy()
        counts["static floor: set (flock, durable save)"] = strace_calls(
            [small, "set", edited, section, "added_key", "1"], work)
        fresh_copy()
        counts["halvet F set"] = strace_calls([tool, edited, "set", section, "added_key", "1"],
                                              work)
        lines = [f"#### A 4 KB file ({os.path.getsize(pristine)} bytes, {places[0][0]}): the last "
                 "key of "
                 "the last section; set adds a key", "",
                 "| Row | Runs | Wall ms | CPU ms | vs floor (pairs' median, min to max) "
                 "| System calls (strace -c -f) |",
                 "|---|---:|---:|---:|---:|---:|"]
        for figures in (inside, gets, sets):
            for label, figure in figures.items():
                ratio = (f"{figure['ratio']:.2f}x ({figure['spread'][0]:.2f} to "
                         f"{figure['spread'][1]:.2f})" if "ratio" in figure else "1 (floor)")
                count = counts.get(label)
                count_text = "-" if count is None else f"{count:g}"
                lines.append(f"| {label} | {figure['runs']} | {ms(figure['wall'])} "
                             f"| {ms(figure['cpu'])} | {ratio} | {count_text} |")
        lines.append("")
        lines.append("(Read and its floor: a call's median inside one process of 2,000 calls, the "
                     "calls counted a Read as the difference of 101 runs and 1 over 100; get and "
                     "set: whole processes, their calls from the start of the process.)")
        tables.append("\n".join(lines))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def lookups(args, program, tables):
    """halvet-bench's lookup cases at 1, 10 and 100 MiB: Halvet beside SimpleIni and a hash map."""
    folder = tempfile.mkdtemp(prefix="halvet-floors-lookups-", dir="/dev/shm")
    try:
        launched = subprocess.run(
            [program("halvet-bench"),
             "--benchmark_filter=^BM_(GetValue|SetValueOfExistingKey|SetValueOfNewKey)/",
             f"--benchmark_min_time={args.lookup_min_time}", "--benchmark_format=json"],
            check=True, capture_output=True, text=True, env={**os.environ, "TMPDIR": folder})
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    found = {}
    for bench in json.loads(launched.stdout)["benchmarks"]:
        name = re.match(r"BM_(\w+)/MiB:(\d+)/peer:(\d)", bench["name"])
        if name:
            found[(name.group(1), int(name.group(2)), int(name.group(3)))] = bench["real_time"]
    lines = ["#### Lookups by name on the loaded model (halvet-bench, 4,096 settings spread over "
             "the file)", "",
             "| Case | MiB | Halvet us | a second | SimpleIni us | Halvet / SimpleIni "
             "| hash map us | Halvet / hash map |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for case in ("GetValue", "SetValueOfExistingKey", "SetValueOfNewKey"):
        for size in (1, 10, 100):
            halvet = found.get((case, size, 0))
            simple = found.get((case, size, 1))
            hashed = found.get((case, size, 2))
            if halvet is None:
                continue
            lines.append(f"| {case} | {size} | {halvet:.3f} | {1e6 / halvet:,.0f} "
                         f"| {simple:.3f} | {halvet / simple:.2f}x | {hashed:.3f} "
                         f"| {halvet / hashed:.1f}x |")
    tables.append("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder of the built bench programs")
    parser.add_argument("--tool", help="the halvet tool; the small-file rows need it")
    parser.add_argument("--sizes", default="10,100,1024", help="large files, MiB")
    parser.add_argument("--pairs", default="10:7,100:5,1024:3",
                        help="rounds per size, SIZE:ROUNDS comma-separated")
    parser.add_argument("--reps", default="10:30,100:10,1024:3",
                        help="ReadBytes calls per process, SIZE:CALLS comma-separated")
    parser.add_argument("--disk", help="a folder on a disk (default: build/floors-disk under the "
                                       "checkout)")
    parser.add_argument("--tmpfs", default="/dev/shm", help="a folder in a tmpfs")
    parser.add_argument("--small-pairs", type=int, default=7,
                        help="rounds of the Read of a small file (get and set: three times as "
                             "many)")
    parser.add_argument("--lookup-min-time", default="0.2",
                        help="--benchmark_min_time of the lookup cases")
    parser.add_argument("--skip", default="",
                        help="parts to leave out, comma-separated: large, small, lookups")
    parser.add_argument("--markdown", help="also write the tables as Markdown to this file")
    args = parser.parse_args()

    def program(name):
        return os.path.join(args.bin, name)

    measurer = program("halvet-bench-measure")
    disk = args.disk or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                     "build", "floors-disk")
    os.makedirs(disk, exist_ok=True)
    places = [("disk", disk), ("tmpfs", args.tmpfs)]
    skip = set(filter(None, args.skip.split(",")))
    tables, checks = [], []
    if "large" not in skip:
        large_files(args, program, measurer, places, checks, tables)
    if "small" not in skip:
        small_files(args, program, measurer, places, tables)
    if "lookups" not in skip:
        lookups(args, program, tables)
    if checks:
        lines = ["#### Goals", "", "| Goal | Figure | Met |", "|---|---:|:---:|"]
        for name, value, bound in checks:
            lines.append(f"| {name} | {value:.2f} | {'yes' if value <= bound else 'NO'} |")
        tables.append("\n".join(lines))
    text = (f"Machine: {compare.machine_line()}. Each row and its floor taken in the same rounds, "
            "whole processes (ReadBytes and the small Read: a call's median inside the process), "
            "files in the page cache, a sync before each run.\n\n" + "\n\n".join(tables) + "\n")
    print(text)
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as out:
            out.write(text)


if __name__ == "__main__":
    main()
