#!/usr/bin/env python3
"""Times commands in turns: each round runs every command once, in order, so that a machine
whose speed moves (other builds, other tests) moves every figure alike, and the ratios of one
run can be compared. Prints, per command, the median and the minimum of its wall-clock times.

  interleaved.py [--rounds N] [--warmup N] [--prepare CMD] [--json FILE] NAME=COMMAND...

COMMAND is split as a shell would (shlex) and started directly, with no shell in between, its
output thrown away, or written into FILE where the command ends in `>FILE` (opened by the child,
created or truncated, inside the timing, as a shell's redirect would be); --prepare runs through
sh before each command and is not timed."""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--prepare")
    parser.add_argument("--json")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = []
    for item in args.commands:
        name, _, command = item.partition("=")
        argv = shlex.split(command)
        output = os.devnull, os.O_WRONLY
        if argv and argv[-1].startswith(">") and len(argv[-1]) > 1:
            output = argv.pop()[1:], os.O_WRONLY | os.O_CREAT | os.O_TRUNC
        commands.append((name, argv, output))
    times = {name: [] for name, _, _ in commands}
    devnull = subprocess.DEVNULL
    for round_ in range(args.warmup + args.rounds):
        for name, argv, (path, flags) in commands:
            if args.prepare:
                subprocess.run(["sh", "-c", args.prepare], check=True)
            start = time.perf_counter_ns()
            pid = os.posix_spawn(argv[0] if "/" in argv[0] else shutil_which(argv[0]), argv,
                                 os.environ, file_actions=[(os.POSIX_SPAWN_OPEN, 1, path, flags, 0o644)])
            _, status = os.waitpid(pid, 0)
            elapsed = time.perf_counter_ns() - start
            if status != 0:
                sys.exit(f"interleaved: {name} failed ({status})")
            if round_ >= args.warmup:
                times[name].append(elapsed / 1e6)
    result = {name: {"median": statistics.median(t), "min": min(t)} for name, t in times.items()}
    for name, r in result.items():
        print(f"{name}\t{r['median']:.3f}\t{r['min']:.3f}")
    if args.json:  # in hyperfine's shape: seconds
        with open(args.json, "w") as out:
            json.dump({"results": [{"command": name, "median": r["median"] / 1e3,
                                    "min": r["min"] / 1e3} for name, r in result.items()]}, out)


def shutil_which(program):
    import shutil
    found = shutil.which(program)
    if found is None:
        sys.exit(f"interleaved: {program} not found")
    return found


if __name__ == "__main__":
    main()
