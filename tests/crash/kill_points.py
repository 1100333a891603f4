#!/usr/bin/env python3
"""The on-disk states of a partition's switch (upgrader/partition_switch.h), one row each,
reached for real: `upgrade` runs on the sample database under strace, which kills it
(SIGKILL, the call itself not made) at the file operation that would take partition B
(the second with records) into its next state. A row first checks that the files left
are those of its state, then a rerun without faults must end with 0 and leave exactly
the files of an uninterrupted run: nothing lost, nothing compressed twice, nothing left
over. A last row puts a copy of a later partition's records beside a chain record that
names an earlier one, which no run leaves: the rerun must refuse (run-time error 100)
and change nothing.

  tests/crash/kill_points.py [--bin build/bin]
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[2]
KEYS = b"yy    "
CALLS = "fsync,link,unlink,rename,renameat2,openat"
TEMPORARY = {"data.$$$", "records.$$$", "olddata.$$$", "upgrade.$$$", "newchain.$$$"}

# Each row: its state, the calls that lead to the kill (each the next one after the one
# before that matches the name and the pattern; the kill falls on the last), the files of
# DATA that must then exist (True) or not (False), and, where given, more faults for
# strace to inject.
ROWS = [
    ("1 untouched: the new data file written, not synced",
     [("openat", r'"DATA/data\.B"'), ("openat", r'"DATA/data\.\$\$\$", O_RDONLY'), ("fsync", "")],
     {"data.$$$": True, "records.$$$": False, "data.B": True}),
    ("2 new data file complete: the copy of the old offsets written, not synced",
     [("openat", r'"DATA/data\.B"'), ("openat", r'"DATA/records\.\$\$\$"'), ("fsync", "")],
     {"data.$$$": True, "records.$$$": True, "data.B": True}),
    ("3 old offsets saved: the records rewritten, not synced",
     [("openat", r'"DATA/data\.B"'), ("openat", r'"DATA/records\.\$\$\$"'), ("openat", r'"DATA/songs\.B", O_RDWR'),
      ("fsync", "")],
     {"data.$$$": True, "records.$$$": True, "data.B": True}),
    ("4 records point into the new file",
     [("link", r'"DATA/data\.B"')], {"data.$$$": True, "records.$$$": True, "olddata.$$$": False}),
    ("5 old data file linked aside",
     [("link", r'"DATA/data\.B"'), ("unlink", r'"DATA/data\.B"')],
     {"data.$$$": True, "olddata.$$$": True, "data.B": True}),
    ("6 old name gone",
     [("unlink", r'"DATA/data\.B"'), ("renameat2", r'"DATA/data\.B"')],
     {"data.$$$": True, "olddata.$$$": True, "data.B": False}),
    ("7 switched: the chain record not yet moved on",
     [("renameat2", r'"DATA/data\.B"'), ("rename", r'"DATA/upgrade\.\$\$\$"')],
     {"data.$$$": False, "olddata.$$$": True, "records.$$$": True, "newchain.$$$": True}),
    ("8 passed: the leftovers not yet deleted",
     [("renameat2", r'"DATA/data\.B"'), ("rename", r'"DATA/upgrade\.\$\$\$"'), ("unlink", r'"DATA/olddata')],
     {"olddata.$$$": True, "records.$$$": True}),
    ("8 passed: the copy not yet deleted",
     [("renameat2", r'"DATA/data\.B"'), ("unlink", r'"DATA/records')],
     {"olddata.$$$": False, "records.$$$": True}),
    ("the chain record's first version, not yet renamed into place",
     [("rename", r'"DATA/upgrade\.\$\$\$"')], {"upgrade.$$$": False, "newchain.$$$": True}),
    ("the names pass of a partition, its files not all synced",
     [("openat", r'"DATA/album\.Q", O_RDWR'), ("fsync", "")], {"upgrade.$$$": True}),
    ("the finished chain: the record not yet deleted",
     [("unlink", r'"DATA/upgrade\.\$\$\$"')], {"upgrade.$$$": True, "data.$$$": False}),
    ("6 old name gone, on a file system without links (no olddata.$$$)",
     [("unlink", r'"DATA/data\.B"'), ("renameat2", r'"DATA/data\.B"')],
     {"data.$$$": True, "olddata.$$$": False, "data.B": False}, ["-e", "inject=link:error=EPERM"]),
]


def run_upgrade(bin_dir, root, strace=None):
    command = [str(bin_dir / "upgrade")]
    if strace:
        command = ["strace", "-f", "-qq", "-o", str(strace["log"]), "-e", "trace=" + CALLS] + strace["args"] + command
    return subprocess.run(command, cwd=root, input=KEYS, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=120)


def calls(log):
    """The calls of a trace in order, as (name, the rest of the line)."""
    out = []
    for line in pathlib.Path(log).read_text(errors="replace").splitlines():
        m = re.match(r"\d+\s+(\w+)\((.*)", line)
        if m:
            out.append((m.group(1), m.group(2)))
    return out


def kill_ordinal(trace, steps):
    """The call the steps lead to, as strace counts it: its ordinal among calls of its name."""
    at = -1
    for name, pattern in steps:
        at = next(i for i in range(at + 1, len(trace)) if trace[i][0] == name and re.search(pattern, trace[i][1]))
    name = trace[at][0]
    return name, sum(1 for call in trace[: at + 1] if call[0] == name)


def kill_at(bin_dir, root, trace, steps, log, faults=()):
    """Runs upgrade on root, killed at the call that steps lead to (with more faults, if
    given); returns what it ended with."""
    name, ordinal = kill_ordinal(trace, steps)
    args = ["-e", f"inject={name}:error=EIO:signal=KILL:when={ordinal}", *faults]
    run = run_upgrade(bin_dir, root, {"log": log, "args": args})
    return name, ordinal, run


def files(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def differences(actual, expected):
    names = sorted(set(actual) | set(expected))
    return [n for n in names if actual.get(n) != expected.get(n)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", type=pathlib.Path, default=REPO / "build" / "bin")
    args = parser.parse_args()
    if shutil.which("strace") is None:
        print("strace is needed (apt-get install strace)")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        original = tmp / "original"
        subprocess.run([str(args.bin / "make_sample_database"), str(original)], check=True, stdout=subprocess.DEVNULL)
        reference = tmp / "reference"
        shutil.copytree(original, reference)
        traced = tmp / "traced"
        shutil.copytree(original, traced)
        log = tmp / "trace"
        if run_upgrade(args.bin, traced, {"log": log, "args": []}).returncode != 0:
            print("the traced run failed")
            return 1
        if run_upgrade(args.bin, reference).returncode != 0 or files(traced) != files(reference):
            print("the reference run failed or differs from the traced one")
            return 1
        expected = files(reference)
        trace = calls(log)
        leftovers = {}
        for state, steps, present, *faults in ROWS:
            root = tmp / f"row{len(leftovers)}"
            shutil.copytree(original, root)
            name, ordinal, killed = kill_at(args.bin, root, trace, steps, tmp / "row.trace", *faults)
            left = {p.name for p in (root / "DATA").iterdir()}
            leftovers[state] = root
            wrong = [f for f, there in present.items() if (f in left) != there]
            rerun = run_upgrade(args.bin, root)
            diff = differences(files(root), expected)
            ok = killed.returncode in (128 + 9, -9) and not wrong and rerun.returncode == 0 and not diff
            failures += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {state}: killed at {name} #{ordinal} (status {killed.returncode}),"
                  f" left {sorted(left & TEMPORARY)}; rerun {rerun.returncode}" +
                  (f"; not the state's files: {wrong}" if wrong else "") + (f"; differs: {diff[:4]}" if diff else ""))
        # A copy of Q's records beside a chain record that names B.
        root = tmp / "foreign"
        shutil.copytree(original, root)
        kill_at(args.bin, root, trace, [("link", r'"DATA/data\.B"')], tmp / "row.trace")
        later = tmp / "later"
        shutil.copytree(original, later)
        kill_at(args.bin, later, trace, [("link", r'"DATA/data\.Q"')], tmp / "row.trace")
        shutil.copy(later / "DATA" / "records.$$$", root / "DATA" / "records.$$$")
        before = files(root)
        rerun = run_upgrade(args.bin, root)
        ok = rerun.returncode == 100 and files(root) == before and b"records.$$$" in rerun.stdout
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} a copy of a later partition: rerun {rerun.returncode}"
              f" {rerun.stdout.decode(errors='replace').strip()!r}, files {'unchanged' if files(root) == before else 'changed'}")
    print(f"{len(ROWS) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
