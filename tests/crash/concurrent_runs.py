#!/usr/bin/env python3
"""Runs at once on one database: two upgrade runs started 0 to 40 ms apart, and
chorixdb export, cat and list started at many moments of an upgrade. Whatever the
timing, nothing may be damaged and no run may claim a success it did not have.

Two upgrades (--pairs trials, the second started a step later each time, on a beta
database of 300 songs a partition so that the runs overlap): a run that ends with 0
must leave the database upgraded, equal byte for byte to an uninterrupted run's result,
as the pair leaves it; a refused run ends with 1 and says so on standard error; and
once any run that was refused or failed is followed by one clean run, the database
equals that result.

Readers (--readers trials of each command, started from the upgrade's start to its
end): the upgrade ends with 0 and its result is the reference; a reader that ends with
0 wrote only true texts: export the files and digests of an export of the original
(matched by partition and record), cat the original's text, list each song as the
original or the upgraded database lists it; one that ends otherwise says why on
standard error.

Exit status 0 only when no trial is bad; the first few bad ones are shown.

  tests/crash/concurrent_runs.py                     (60 pairs, 60 trials a reader)
  tests/crash/concurrent_runs.py --pairs 10 --readers 0
"""
import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import chorix_runs as cr  # noqa: E402


class Started:
    """A program started with its keys given and its output going to files."""

    def __init__(self, argv, cwd, stdin, log_prefix):
        self.out_path, self.err_path = f"{log_prefix}.out", f"{log_prefix}.err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([str(a) for a in argv], cwd=cwd, stdin=subprocess.PIPE, stdout=out,
                                         stderr=err, start_new_session=True)
        self.proc.stdin.write(stdin)
        self.proc.stdin.close()

    def wait(self, timeout=120):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = None
        with open(self.out_path, "rb") as out, open(self.err_path, "rb") as err:
            return cr.Outcome(status, out.read(), err.read())


def unexplained(name, outcome, silent_codes):
    """Problems of a run as a process: a hang, or an end with a status of silent_codes
    (those that must come with a reason on standard error) with nothing said there."""
    if outcome.status is None:
        return [f"no end: {name} did not end within the time limit"]
    if outcome.status in silent_codes and not outcome.err.strip():
        return [f"silent: {name} ended with {outcome.status} and said nothing on standard error"]
    return []


def pair_trial(args, work, original, reference, offset):
    """Two upgrades `offset` seconds apart; answers (problems, what happened, the two
    statuses)."""
    chorix = work / "pair"
    shutil.rmtree(chorix, ignore_errors=True)
    shutil.copytree(original, chorix)
    first = Started([args.bin / "upgrade"], chorix, cr.KEYS, work / "first")
    time.sleep(offset)
    second = Started([args.bin / "upgrade"], chorix, cr.KEYS, work / "second")
    outcomes = [first.wait(), second.wait()]
    seen = [f"first: {outcomes[0].summary()}", f"second: {outcomes[1].summary()}"]
    # A refusal is status 1; a DOS run-time error (its report on standard output) is a
    # failure, which the clean run after it must be able to mend.
    problems = unexplained("first", outcomes[0], {1}) + unexplained("second", outcomes[1], {1})
    after_pair = cr.tree_differences(reference, cr.tree(chorix))
    if any(o.status == 0 for o in outcomes) and after_pair:
        problems.append("false success: a run ended with 0, yet the database is not the upgraded one: "
                        + ", ".join(after_pair[:4]))
    if any(o.status != 0 for o in outcomes):
        again = cr.upgrade(args.bin, chorix)
        seen.append(f"clean run after: {again.summary()}")
    damage = cr.tree_differences(reference, cr.tree(chorix))
    if damage:
        texts = cr.chorixdb(args.bin, "compare", "--texts-only", original, chorix)
        lost = "texts differ from the original's; " if texts.status != 0 else ""
        problems.append(f"damaged: {lost}" + ", ".join(damage[:4]))
    return problems, seen, tuple(o.status for o in outcomes)


def export_records(export_dir):
    """(partition, record) -> (digest, file bytes) of an export."""
    found = {}
    with open(export_dir / "songs.jsonl", encoding="utf-8") as f:
        for line in f:
            song = json.loads(line)
            found[(song["partition"], song["record"])] = (song["sha256"], (export_dir / song["file"]).read_bytes())
    return found


def list_lines(text):
    """(partition, record) -> the line of a song list."""
    out = {}
    for line in text.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        out[(fields[0], fields[1])] = line
    return out


class Truth:
    """What the readers must give: from the original and from the upgraded result."""

    def __init__(self, args, work, original, reference_dir):
        cr.chorixdb(args.bin, "export", work / "truth-export", original)
        self.export = export_records(work / "truth-export")
        self.lists = [list_lines(cr.chorixdb(args.bin, "list", d).out) for d in (original, reference_dir)]
        self.songs = sorted(self.export)
        self.cats = {}

    def cat(self, args, original, song):
        if song not in self.cats:
            self.cats[song] = cr.chorixdb(args.bin, "cat", f"{song[0]}:{song[1]}", original).out
        return self.cats[song]


def reader_problems(args, kind, outcome, truth, original, song, out_dir):
    if outcome.status != 0:
        return unexplained(kind, outcome, range(1, 256))
    if kind == "export":
        try:
            got = export_records(out_dir)
        except (OSError, ValueError, KeyError) as e:
            return [f"false output: export ended with 0 but its files cannot be read back: {e}"]
        wrong = [f"{p}:{r}" for (p, r) in truth.songs if got.get((p, r)) != truth.export[(p, r)]]
        extra = sorted(set(got) - set(truth.export))
        if wrong or extra:
            return [f"false output: export ended with 0 but {len(wrong)} of {len(truth.songs)} texts are not "
                    f"the original's (first {', '.join(wrong[:3])}), {len(extra)} songs the original lacks"]
    elif kind == "cat":
        if outcome.out != truth.cat(args, original, song):
            return [f"false output: cat {song[0]}:{song[1]} ended with 0 but wrote {len(outcome.out)} bytes "
                    "that are not the original text"]
    else:
        got = list_lines(outcome.out)
        original_lines, result_lines = truth.lists
        wrong = sorted(k for k in set(got) | set(original_lines)
                       if got.get(k) not in (original_lines.get(k), result_lines.get(k)))
        if wrong:
            return [f"false output: list ended with 0 but {len(wrong)} lines are neither the original's nor the "
                    f"result's, first {got.get(wrong[0])!r} for {original_lines.get(wrong[0])!r}"]
    return []


def reader_trial(args, work, original, reference, truth, kind, offset, number):
    chorix = work / "reader"
    shutil.rmtree(chorix, ignore_errors=True)
    shutil.copytree(original, chorix)
    out_dir = work / f"export-{number}"
    song = truth.songs[(number * 7919) % len(truth.songs)]
    argv = {"export": ["export", out_dir, chorix], "cat": ["cat", f"{song[0]}:{song[1]}", chorix],
            "list": ["list", chorix]}[kind]
    up = Started([args.bin / "upgrade"], chorix, cr.KEYS, work / "upgrade")
    time.sleep(offset)
    reader = Started([args.bin / "chorixdb"] + argv, "/", b"", work / "reader").wait()
    upgraded = up.wait()
    seen = [f"upgrade: {upgraded.summary()}", f"{kind}: {reader.summary()}"]
    problems = reader_problems(args, kind, reader, truth, original, song, out_dir)
    if upgraded.status != 0:
        problems.append(f"upgrade failed: the upgrade beside {kind} did not end with 0")
    damage = cr.tree_differences(reference, cr.tree(chorix))
    if damage:
        problems.append(f"damaged: the upgrade beside {kind} left a database unlike the reference: "
                        + ", ".join(damage[:4]))
    shutil.rmtree(out_dir, ignore_errors=True)
    return problems, seen


def report(title, results, show):
    bad = [(label, problems, seen) for label, problems, seen in results if problems]
    kinds = {}
    for _, problems, _ in bad:
        for p in problems:
            key = p.split(": ")[0]
            kinds[key] = kinds.get(key, 0) + 1
    print(f"{title}: {len(results)} trials, {len(bad)} bad" + "".join(f"; {n} x {k}" for k, n in sorted(kinds.items())))
    for label, problems, seen in bad[:show]:
        print(f"  {label}: " + " | ".join(problems))
        print("    " + "; ".join(seen))
    return len(bad)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", type=pathlib.Path, default=cr.BIN)
    parser.add_argument("--pairs", type=int, default=60)
    parser.add_argument("--readers", type=int, default=60, help="trials of each of export, cat, list")
    parser.add_argument("--songs", type=int, default=300)
    parser.add_argument("--text-bytes", type=int, default=400)
    parser.add_argument("--show", type=int, default=4)
    args = parser.parse_args()
    args.bin = args.bin.resolve()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="chorix-concurrent-") as tmp:
        work = pathlib.Path(tmp)
        original, reference_dir = work / "original", work / "reference"
        cr.make_database(args.bin, original, args.songs, args.text_bytes)
        shutil.copytree(original, reference_dir)
        begun = time.monotonic()
        if cr.upgrade(args.bin, reference_dir).status != 0:
            sys.exit("the uninterrupted run fails")
        duration = time.monotonic() - begun
        reference = cr.tree(reference_dir)
        print(f"an uninterrupted upgrade takes {duration * 1000:.0f} ms")
        bad = 0
        pairs, endings = [], {}
        for n in range(args.pairs):
            offset = 0.040 * n / max(1, args.pairs - 1)
            problems, seen, statuses = pair_trial(args, work, original, reference, offset)
            pairs.append((f"second {offset * 1000:.2f} ms later", problems, seen))
            endings[statuses] = endings.get(statuses, 0) + 1
        bad += report("two upgrades", pairs, args.show)
        print("  statuses (first, second): " + ", ".join(f"{a}/{b} x {n}" for (a, b), n in sorted(
            endings.items(), key=lambda e: -e[1])))
        if args.readers:
            truth = Truth(args, work, original, reference_dir)
            for kind in ("export", "cat", "list"):
                trials = []
                for n in range(args.readers):
                    offset = duration * n / max(1, args.readers - 1)
                    trials.append((f"{kind} {offset * 1000:.1f} ms after the start",)
                                  + reader_trial(args, work, original, reference, truth, kind, offset, n))
                bad += report(f"{kind} during an upgrade", trials, args.show)
        print(f"{time.monotonic() - started:.0f} s")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
