#!/usr/bin/env python3
"""Runs a command several times, its output discarded, and prints the median
wall milliseconds, the median CPU milliseconds (user and system, to the
microsecond as the kernel counts them) and the median peak resident
kilobytes of the runs, and how many runs failed (exited other than 0). The peak comes from GNU time, which the command runs
under: a child of this interpreter would count the interpreter's own memory.

Usage: bench/rusage.py RUNS COMMAND [ARGS...]
"""
import os
import statistics
import subprocess
import sys
import time


def once(argv):
    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + argv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.monotonic() - start) * 1000
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    peak = int(err.decode().strip().splitlines()[-1])
    return wall, cpu, peak, os.waitstatus_to_exitcode(status) != 0


def main():
    runs = int(sys.argv[1])
    results = [once(sys.argv[2:]) for _ in range(runs)]
    columns = list(zip(*results))
    medians = [str(round(statistics.median(column))) for column in columns[:3]]
    print(" ".join(medians + [str(sum(columns[3]))]))


if __name__ == "__main__":
    main()
