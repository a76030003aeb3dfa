#!/usr/bin/env python3
"""Times the script machine on programs it was not tuned on, as whole processes.

Each folder of held-out programs (bench/processes/held_out/, and the fresh set
bench/processes/held_out_next/ kept for a later round) holds NAME.tsf and
NAME.lua pairs of the same algorithm. This runs torvan-script on each .tsf
against LuaJIT's interpreter (luajit -joff) and lua5.4 on the .lua, pinned to
one core, and measures each process's CPU time (user + system, from wait4).
Each round runs every command once, in turn, so that a busy moment of the
machine falls on all of them; the first round only warms the caches. Both
sides of a pair must print the same text.

Nobody tunes the machine on these programs: they are there to tell whether
what was tuned on the machine's own benchmarks (bench/script, compare.py)
holds on code it has not seen. Measure, never edit them to suit the machine.

    bench/processes/held_out.py [--set held_out] [--build build/release]
        [--rounds 9] [--core 7] [--torvan LABEL=PATH ...] [--no-lua]

--torvan adds another torvan-script (an earlier build, say) to the same
rounds, so that before and after are measured interleaved in one session.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--set", default="held_out", help="folder of programs beside this file")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "release"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--torvan", action="append", default=[], metavar="LABEL=PATH",
                        help="another torvan-script to time beside the build's")
    parser.add_argument("--no-lua", action="store_true", help="leave lua5.4 out")
    return parser.parse_args()


def run(command, folder):
    """Runs the command in the folder; its CPU seconds (user + system) and its output."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, cwd=folder, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if process.returncode != 0:
            sys.exit("failed: %s\n%s" % (" ".join(command), err.read().decode()))
        return usage.ru_utime + usage.ru_stime, out.read().decode().strip()


def geometric_mean(values):
    product = 1.0
    for value in values:
        product *= value
    return product ** (1.0 / len(values))


def main():
    arguments = parse_arguments()
    source = os.path.join(HERE, arguments.set)
    names = sorted(name[:-4] for name in os.listdir(source)
                   if name.endswith(".tsf") and os.path.exists(os.path.join(source, name[:-4] + ".lua")))
    if not names:
        sys.exit("no NAME.tsf with NAME.lua in %s" % source)
    machines = [("torvan", os.path.join(os.path.abspath(arguments.build), "tools", "torvan-script"))]
    for entry in arguments.torvan:
        label, _, path = entry.partition("=")
        machines.append(("torvan " + label, os.path.abspath(path)))
    luajit = shutil.which("luajit")
    lua = None if arguments.no_lua else shutil.which("lua5.4")
    for _, program in machines + [("luajit", luajit)] + ([("lua", lua)] if lua else []):
        if not program or not os.access(program, os.X_OK):
            sys.exit("missing: %s (a Release build's torvan-script; Debian's luajit and lua5.4)" % program)

    folder = tempfile.mkdtemp(prefix="torvan-held-out-")
    try:
        for name in os.listdir(source):
            if name.endswith((".tsf", ".lua")):
                shutil.copy(os.path.join(source, name), folder)
        commands = []  # (program, side, command)
        for name in names:
            for label, program in machines:
                commands.append((name, label, [program, name + ".tsf", "main"]))
            commands.append((name, "luajit -joff", [luajit, "-joff", name + ".lua"]))
            if lua:
                commands.append((name, "lua5.4", [lua, name + ".lua"]))
        # Children inherit the pin.
        os.sched_setaffinity(0, {arguments.core})
        times = {(name, side): [] for name, side, _ in commands}
        outputs = {}
        for round_index in range(arguments.rounds + 1):
            for name, side, command in commands:
                seconds, output = run(command, folder)
                outputs[(name, side)] = output
                if round_index > 0:  # the first round warms the caches
                    times[(name, side)].append(seconds)
        for name, side, _ in commands:
            if outputs[(name, side)] != outputs[(name, "luajit -joff")]:
                sys.exit("%s: %s printed %r, luajit %r" % (name, side, outputs[(name, side)],
                                                          outputs[(name, "luajit -joff")]))

        load = os.getloadavg()[0]
        print("%s: %d rounds on core %d, CPU time (user + system), load %.0f" %
              (arguments.set, arguments.rounds, arguments.core, load))
        print("%-34s %10s %10s %10s" % ("process", "best ms", "median ms", "worst ms"))
        for name, side, _ in commands:
            values = times[(name, side)]
            print("%-34s %10.1f %10.1f %10.1f" % (name + ": " + side, min(values) * 1e3,
                                                 statistics.median(values) * 1e3, max(values) * 1e3))
        print()
        # "paired": the median of each round's own ratio; the two sides of a
        # round run close together, so a busy moment falls on both.
        anchors = ["luajit -joff"] + (["lua5.4"] if lua else [])
        print("%-40s %8s %8s %8s" % ("ratio", "best", "median", "paired"))
        for label, _ in machines:
            for anchor in anchors:
                paired_all = []
                for name in names:
                    a, b = times[(name, label)], times[(name, anchor)]
                    paired = statistics.median(x / y for x, y in zip(a, b))
                    paired_all.append(paired)
                    print("%-40s %8.2f %8.2f %8.2f" % ("%s: %s / %s" % (name, label, anchor), min(a) / min(b),
                                                       statistics.median(a) / statistics.median(b), paired))
                print("%-40s %8s %8s %8.2f" % ("geometric mean: %s / %s" % (label, anchor), "", "",
                                               geometric_mean(paired_all)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
