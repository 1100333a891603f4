"""What the process-level fuzz drivers share: byte mutations, running a built program
under a time limit, sanitizer reports, snapshots of directory trees, and keeping the
files of a finding."""
import argparse
import os
import pathlib
import random
import resource
import shutil
import signal
import struct
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[2]

INTERESTING_32 = [0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 63999, 64000, 64001,
                  0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]
INTERESTING_16 = [0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF]

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: UndefinedBehaviorSanitizer", "SUMMARY: AddressSanitizer")


def argument_parser(doc, program, cases, timeout):
    """The options both drivers take: the programs' directory, the number of cases, the
    seed, the time limit per case and where findings are kept."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--bin", type=pathlib.Path, default=REPO / "build-asan" / "bin")
    parser.add_argument("--cases", type=int, default=cases)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=timeout)
    parser.add_argument("--keep", type=pathlib.Path, default=REPO / "build-asan" / "fuzz-findings" / program)
    return parser


def mutate(rng: random.Random, data: bytes, rounds: int = 0, in_place: bool = False) -> bytes:
    """A few random edits of data: bit flips, bytes set, runs cut out, inserted or
    repeated, 16- and 32-bit fields set to edge values, the end cut off. In place: only
    the edits that keep every byte where it is."""
    out = bytearray(data)
    for _ in range(rounds or rng.randint(1, 4)):
        kind = rng.choice((0, 1, 5, 6)) if in_place else rng.randrange(8)
        n = len(out)
        if n == 0:
            if not in_place:
                out += bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
            continue
        at = rng.randrange(n)
        if kind == 0:
            out[at] ^= 1 << rng.randrange(8)
        elif kind == 1:
            out[at] = rng.randrange(256)
        elif kind == 2:
            del out[at:at + rng.randint(1, 64)]
        elif kind == 3:
            out[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 32)))
        elif kind == 4:
            run = out[at:at + rng.randint(1, 128)]
            out[at:at] = run * rng.randint(1, 4)
        elif kind == 5 and at + 4 <= n:
            out[at:at + 4] = struct.pack("<I", rng.choice(INTERESTING_32))
        elif kind == 6 and at + 2 <= n:
            out[at:at + 2] = struct.pack("<H", rng.choice(INTERESTING_16))
        elif not in_place:
            del out[rng.randrange(n):]
    return bytes(out)


class Outcome:
    def __init__(self, status, out, err, timed_out, killed=False):
        self.status, self.out, self.err, self.timed_out = status, out, err, timed_out
        self.killed = killed  # by the driver on purpose, as a crash would end it

    def problems(self):
        """What is wrong with the run as a process: a hang, a crash, a sanitizer report."""
        found = []
        if self.timed_out:
            found.append("no end within the time limit (a hang)")
        elif self.status < 0 and not self.killed:
            found.append(f"ended by signal {-self.status}")
        text = self.err.decode("latin-1") + self.out.decode("latin-1")
        for mark in SANITIZER_MARKS:
            if mark in text:
                found.append("sanitizer report: " + mark)
                break
        return found


def run(argv, cwd, stdin=b"", timeout=20.0, file_size_limit=None, kill_after=None):
    """Runs argv in cwd with stdin, in a session of its own (no terminal), killed with
    its children when it outlives timeout. file_size_limit (bytes), when given, makes a
    write past it fail as on a full disk. kill_after (seconds), when given, ends the run
    then by SIGKILL, as a crash or a power cut would, if it has not ended by itself."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "abort_on_error=0:detect_leaks=1:" + env.get("ASAN_OPTIONS", "")
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:" + env.get("UBSAN_OPTIONS", "")

    def limits():
        if file_size_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a failed write, not a signal
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, start_new_session=True,
                            preexec_fn=limits)
    planned = kill_after is not None
    try:
        out, err = proc.communicate(stdin, timeout=kill_after if planned else timeout)
        return Outcome(proc.returncode, out, err, False)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return Outcome(proc.returncode, out, err, timed_out=not planned, killed=planned)


def snapshot(root: pathlib.Path, skip=()):
    """Every entry under root (not following links) by relative path: its kind and, for
    a file, its bytes. Entries under a path in skip are left out."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        base = pathlib.Path(dirpath)
        rel_dir = base.relative_to(root)
        dirnames[:] = [d for d in dirnames if str(rel_dir / d) not in skip]
        for d in dirnames:
            p = base / d
            found[str(rel_dir / d)] = ("link", os.readlink(p)) if p.is_symlink() else ("dir", None)
        for f in filenames:
            p = base / f
            if p.is_symlink():
                found[str(rel_dir / f)] = ("link", os.readlink(p))
            else:
                found[str(rel_dir / f)] = ("file", p.read_bytes())
    return found


def differences(before, after):
    """Names added, removed or changed between two snapshots."""
    changed = [k for k in before if k in after and before[k] != after[k]]
    return sorted(set(after) - set(before)), sorted(set(before) - set(after)), sorted(changed)


class Findings:
    """Keeps each finding's case directory (its input, and what the run left) and a note
    of what broke, under keep_dir; counts the exit statuses of the runs."""

    def __init__(self, keep_dir: pathlib.Path):
        self.keep_dir = keep_dir
        self.count = 0
        self.statuses = {}

    def ran(self, outcome):
        self.statuses[outcome.status] = self.statuses.get(outcome.status, 0) + 1

    def summary(self, program, cases, seed):
        """Prints the line that ends a driver's run and answers its exit status."""
        ends = ", ".join(f"{n} x {status}" for status, n in sorted(self.statuses.items()))
        print(f"{program} driver: {cases} cases (seed {seed}), exit statuses: {ends}; {self.count} findings")
        return 1 if self.count else 0

    def add(self, case_name, original: pathlib.Path, what, outcome=None):
        self.count += 1
        target = self.keep_dir / case_name
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(original, target / "input", symlinks=True)
        note = "\n".join(what)
        if outcome is not None:
            note += f"\n\nexit status {outcome.status}\n--- stdout\n{outcome.out.decode('latin-1')[-4000:]}"
            note += f"\n--- stderr\n{outcome.err.decode('latin-1')[-8000:]}"
        (target / "finding.txt").write_text(note + "\n")
        print(f"FINDING {case_name}: " + "; ".join(what))
