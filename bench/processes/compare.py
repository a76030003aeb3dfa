#!/usr/bin/env python3
"""Times whole processes side by side in one run, pinned to one core.

torvan-script against the lua5.4 interpreter and LuaJIT's interpreter with
its compiler off (luajit -joff) on the same algorithms (fib, nested loops,
method calls), torvan-script reading a 5 MB level through
File.parse_xml against a small pugixml program on the same file (from the
text while writing the binary cache, and from the cache), and torvan-script
on an empty script. Beside them, in each round, the compiling of a
20,000-line script against luaL_loadbuffer on the same functions, measured
in process (CPU time) by bench/script/script_loading_bench, the two
interleaved.

Each round runs every command once, in turn, so that a slow moment of the
machine falls on all of them; a command's figure is the best of its rounds
(the median follows). Both sides of a pair must print the same text.

    bench/processes/compare.py [--build build/release] [--rounds 7] [--core 5]

The build must have TORVAN_BENCH on and its target `benchmarks` built (it
makes make_level, pugixml_load and script_loading_bench); lua5.4 and luajit
come from Debian's packages.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LEVEL_UNITS = 14000  # about 5 MB


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build", "release"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    return parser.parse_args()


def run(command, folder, before=None):
    """Runs the command in the work folder; its wall time and its output."""
    if before:
        before()
    start = time.perf_counter()
    done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    return elapsed, done.stdout.strip()


def compile_times(loading_bench, folder):
    """CPU milliseconds of compiling the generated script and of Lua parsing it."""
    command = [loading_bench, "--benchmark_filter=^BM_(CompileGeneratedScript|LuaParseGenerated)$",
               "--benchmark_min_time=0.2", "--benchmark_repetitions=2",
               "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"]
    done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    times = {"compile": [], "lua": []}
    for entry in json.loads(done.stdout)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        key = "compile" if entry["name"].startswith("BM_CompileGeneratedScript") else "lua"
        times[key].append(entry["cpu_time"] * scale)
    return times


def main():
    arguments = parse_arguments()
    build = os.path.abspath(arguments.build)
    torvan_script = os.path.join(build, "tools", "torvan-script")
    make_level = os.path.join(build, "bench", "make_level")
    pugixml_load = os.path.join(build, "bench", "pugixml_load")
    loading_bench = os.path.join(build, "bench", "script_loading_bench")
    lua = shutil.which("lua5.4")
    luajit = shutil.which("luajit")
    for program in (torvan_script, make_level, pugixml_load, loading_bench, lua, luajit):
        if not program or not os.access(program, os.X_OK):
            sys.exit("missing: %s (a Release build with TORVAN_BENCH=ON, and the lua5.4 and luajit packages)"
                     % program)

    folder = tempfile.mkdtemp(prefix="torvan-processes-")
    try:
        for name in os.listdir(HERE):
            if name.endswith((".tsf", ".lua")):
                shutil.copy(os.path.join(HERE, name), folder)
        subprocess.run([make_level, "level.xml", str(LEVEL_UNITS)], cwd=folder, check=True)
        level_bytes = os.path.getsize(os.path.join(folder, "level.xml"))
        cache = os.path.join(folder, "level.xml.bin")

        def remove_cache():
            if os.path.exists(cache):
                os.remove(cache)

        def script(name):
            return [torvan_script, name + ".tsf", "main"]

        # (label, command, preparation); pairs are compared below.
        commands = [
            ("torvan fib(32)", script("fib"), None),
            ("lua fib(32)", [lua, "fib.lua"], None),
            ("luajit -joff fib(32)", [luajit, "-joff", "fib.lua"], None),
            ("torvan loops(2000)", script("loops"), None),
            ("lua loops(2000)", [lua, "loops.lua"], None),
            ("luajit -joff loops(2000)", [luajit, "-joff", "loops.lua"], None),
            ("torvan calls(5e6)", script("calls"), None),
            ("lua calls(5e6)", [lua, "calls.lua"], None),
            ("luajit -joff calls(5e6)", [luajit, "-joff", "calls.lua"], None),
            ("torvan xml text + cache", script("xml"), remove_cache),
            ("torvan xml from cache", script("xml"), None),
            ("pugixml xml text", [pugixml_load, "level.xml"], None),
            ("torvan empty script", script("empty"), None),
            ("lua empty script", [lua, "empty.lua"], None),
            ("process start (true)", [shutil.which("true")], None),
        ]
        # Children inherit the pin.
        os.sched_setaffinity(0, {arguments.core})
        times = {label: [] for label, _, _ in commands}
        compiling = {"compile": [], "lua": []}
        outputs = {}
        for round_index in range(arguments.rounds + 1):
            for label, command, before in commands:
                elapsed, output = run(command, folder, before)
                outputs[label] = output
                if round_index > 0:  # the first round warms the caches
                    times[label].append(elapsed)
            if round_index > 0:
                for key, values in compile_times(loading_bench, folder).items():
                    compiling[key].extend(values)

        for a, b in (("torvan fib(32)", "lua fib(32)"), ("torvan loops(2000)", "lua loops(2000)"),
                     ("torvan calls(5e6)", "lua calls(5e6)"), ("torvan fib(32)", "luajit -joff fib(32)"),
                     ("torvan loops(2000)", "luajit -joff loops(2000)"),
                     ("torvan calls(5e6)", "luajit -joff calls(5e6)"), ("torvan xml text + cache", "pugixml xml text"),
                     ("torvan xml from cache", "pugixml xml text")):
            if outputs[a] != outputs[b]:
                sys.exit("%s printed %r, %s printed %r" % (a, outputs[a], b, outputs[b]))

        best = {label: min(values) for label, values in times.items()}
        median = {label: statistics.median(values) for label, values in times.items()}
        print("%d rounds on core %d; level.xml %.1f MB" % (arguments.rounds, arguments.core, level_bytes / 1e6))
        print("%-26s %10s %10s" % ("process", "best ms", "median ms"))
        for label, _, _ in commands:
            print("%-26s %10.1f %10.1f" % (label, best[label] * 1e3, median[label] * 1e3))
        for label, key in (("compile 20,000 lines", "compile"), ("lua parse (in process)", "lua")):
            print("%-26s %10.1f %10.1f   CPU, in process" % (label, min(compiling[key]),
                                                              statistics.median(compiling[key])))
        print()
        # "paired": the median of each round's own ratio. The two sides of a
        # round run back to back, so a busy moment of a shared machine falls
        # on both; the best of each side may come from different moments.
        print("%-40s %8s %8s %8s %8s" % ("ratio", "best", "median", "paired", "goal"))
        for label, a, b, goal in (
                ("fib: torvan / lua", "torvan fib(32)", "lua fib(32)", 1.0),
                ("loops: torvan / lua", "torvan loops(2000)", "lua loops(2000)", 1.0),
                ("method calls: torvan / lua", "torvan calls(5e6)", "lua calls(5e6)", 1.0),
                ("fib: torvan / luajit -joff", "torvan fib(32)", "luajit -joff fib(32)", 1.0),
                ("loops: torvan / luajit -joff", "torvan loops(2000)", "luajit -joff loops(2000)", 1.0),
                ("method calls: torvan / luajit -joff", "torvan calls(5e6)", "luajit -joff calls(5e6)", 1.0),
                ("xml text + cache: torvan / pugixml", "torvan xml text + cache", "pugixml xml text", 2.0),
                ("xml from cache: torvan / pugixml text", "torvan xml from cache", "pugixml xml text", 1.0)):
            paired = statistics.median(x / y for x, y in zip(times[a], times[b]))
            print("%-40s %8.2f %8.2f %8.2f %8.1f" % (label, best[a] / best[b], median[a] / median[b], paired, goal))
        paired = statistics.median(x / y for x, y in zip(compiling["compile"], compiling["lua"]))
        print("%-40s %8.2f %8.2f %8.2f %8.1f" % ("compile 20,000 lines: torvan / lua parse",
                                                 min(compiling["compile"]) / min(compiling["lua"]),
                                                 statistics.median(compiling["compile"]) /
                                                 statistics.median(compiling["lua"]), paired, 2.0))
        print("%-40s %8.1f %8.1f %8.1f" % ("empty script: torvan ms", best["torvan empty script"] * 1e3,
                                           median["torvan empty script"] * 1e3, 5.0))
        # Starting any program costs the floor; what torvan-script adds is its own.
        print("%-40s %8.1f %8.1f" % ("empty script: torvan ms beyond true",
                                     (best["torvan empty script"] - best["process start (true)"]) * 1e3,
                                     (median["torvan empty script"] - median["process start (true)"]) * 1e3))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
