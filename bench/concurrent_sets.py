#!/usr/bin/env python3
"""The lock queue under a crowd: many `halvet FILE set` processes of distinct keys released
together on one file, with readers querying it all the while, optionally beside a machine kept
busy. Prints the wall time, how many sets and reads gave up on the lock, and how many keys the
file kept.

    python3 bench/concurrent_sets.py --tool build/release/cli/halvet --sets 2000
    python3 bench/concurrent_sets.py --tool A --tool B --load 15    # side by side, loaded
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time


def busy_loops(count):
    """Processes that keep count processors busy until they are killed."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def run_crowd(tool, sets, readers, reader_pause, folder, wait):
    path = os.path.join(folder, "crowd.ini")
    with open(path, "wb") as out:
        out.write(b"; shared\r\n[s]\r\n")
    wait_args = [] if wait is None else ["--wait", wait]

    # Each child blocks on a pipe until the parent closes its end, so that all start at once.
    gate_read, gate_write = os.pipe()
    children = []
    for i in range(sets):
        pid = os.fork()
        if pid == 0:
            os.close(gate_write)
            os.read(gate_read, 1)
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            err = os.open(os.path.join(folder, f"err{i}"), os.O_WRONLY | os.O_CREAT, 0o600)
            os.dup2(err, 2)
            try:
                os.execv(tool, [tool] + wait_args + [path, "set", "s", f"k{i}", f"v{i}"])
            finally:
                os._exit(127)
        children.append(pid)
    os.close(gate_read)

    stop = threading.Event()
    reads = {"done": 0, "failed": 0}

    def reader():
        while not stop.is_set():
            run = subprocess.run([tool] + wait_args + [path, "count", "s"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            reads["done"] += 1
            reads["failed"] += run.returncode != 0
            time.sleep(reader_pause)

    threads = [threading.Thread(target=reader) for _ in range(readers)]
    start = time.monotonic()
    os.close(gate_write)
    for thread in threads:
        thread.start()
    statuses = {}
    for pid in children:
        _, status = os.waitpid(pid, 0)
        code = os.waitstatus_to_exitcode(status)
        statuses[code] = statuses.get(code, 0) + 1
    elapsed = time.monotonic() - start
    stop.set()
    for thread in threads:
        thread.join()

    timeouts = 0
    for i in range(sets):
        name = os.path.join(folder, f"err{i}")
        with open(name, "rb") as err:
            timeouts += b"locked by another process" in err.read()
        os.unlink(name)
    keys = subprocess.run([tool, path, "keys", "s"], capture_output=True, check=False)
    kept = len(set(keys.stdout.split()))
    os.unlink(path)
    return elapsed, statuses, timeouts, kept, reads


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", action="append", required=True, help="a halvet executable")
    parser.add_argument("--sets", type=int, default=2000)
    parser.add_argument("--readers", type=int, default=20)
    parser.add_argument("--reader-pause", type=float, default=0.010, help="seconds")
    parser.add_argument("--load", type=int, default=0, help="busy processes beside the crowd")
    parser.add_argument("--wait", help="the tool's --wait; its default when left out")
    parser.add_argument("--folder", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    parser.add_argument("--rounds", type=int, default=1, help="runs of each tool, in turn")
    args = parser.parse_args()

    load = busy_loops(args.load)
    try:
        for round_number in range(args.rounds):
            for tool in args.tool:
                with tempfile.TemporaryDirectory(dir=args.folder) as folder:
                    elapsed, statuses, timeouts, kept, reads = run_crowd(
                        tool, args.sets, args.readers, args.reader_pause, folder, args.wait)
                print(f"{tool}: round {round_number + 1}, load {args.load}: "
                      f"{args.sets} sets in {elapsed:.2f} s, exit statuses {statuses}, "
                      f"{timeouts} gave up on the lock, {kept} keys kept; "
                      f"{reads['done']} reads, {reads['failed']} failed", flush=True)
    finally:
        for process in load:
            process.kill()
            process.wait()


if __name__ == "__main__":
    main()
