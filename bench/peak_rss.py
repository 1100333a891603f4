#!/usr/bin/env python3
"""peak_rss.py REPORT COMMAND...: runs COMMAND in a session of its own (no controlling
terminal) and writes to REPORT, in KiB:

  own N          the command's own peak resident set (VmHWM, read every few
                 milliseconds while it runs: the last reading before its end)
  descendant N P the largest peak of its descendants, read the same way, and that
                 process's name
  largest N      the largest peak of any one process of the run, exact: ru_maxrss of
                 the command as it ends (which covers every descendant it waited for)

The command is started by /usr/bin/time, which gives the last figure: a process
started from this one would count this interpreter's own memory in it, as the kernel
keeps the peak of the image a process replaces by exec.
Exits with the command's status."""
import os
import subprocess
import sys
import time


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listed:
                found += [int(child) for child in listed.read().split()]
    except OSError:
        pass
    return found


def main():
    report, command = sys.argv[1], sys.argv[2:]
    timer = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report + ".time", *command],
                             start_new_session=True)
    own = 0
    largest_descendant = (0, "none")
    while timer.poll() is None:
        for started in children(timer.pid):
            own = max(own, peak_kib(started))
            waiting = children(started)
            while waiting:
                child = waiting.pop()
                largest_descendant = max(largest_descendant, (peak_kib(child), name_of(child)))
                waiting += children(child)
        time.sleep(0.003)
    with open(report + ".time") as timed:
        largest = timed.read().split()[-1]
    with open(report, "w") as out:
        out.write(f"own {own}\ndescendant {largest_descendant[0]} {largest_descendant[1]}\nlargest {largest}\n")
    sys.exit(timer.returncode)


main()
