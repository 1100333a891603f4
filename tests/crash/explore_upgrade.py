#!/usr/bin/env python3
"""Power cuts during upgrade, explored exhaustively: every state that a POSIX file
system may hold after a cut at any point of a run must end, after upgrade runs again,
exactly as an uninterrupted run ends.

How: a beta database is made (the sample, or with --songs every partition filled);
upgrade runs on a copy uninterrupted, for the reference result, and on another copy
under strace, whose file operations (creates, writes with their bytes and offsets,
truncations, fsyncs of files and directories, renames, links, unlinks, mkdir, rmdir,
followed by inode) give the states of crash_states.py. On each state upgrade runs again
(a second time when the first rerun ends with a non-zero status); the state is good
when the last rerun ends with 0 and the Chorix directory is byte for byte the
reference (version 1.3, no file left over), and, as a second opinion, `chorixdb check`
finds nothing and `chorixdb compare --texts-only` finds every original text.

Bad states are counted by kind (the rerun fails; texts compressed twice; texts lost;
anything else that differs from the reference) and the first few are shown: the crash
point, what the state kept, what the reruns said. Exit status 0 only when no state is
bad. The recording is checked first: the traced run must give the reference result,
and the model, replayed to its end, the traced run's files.

  tests/crash/explore_upgrade.py                      (the sample database, for CI)
  tests/crash/explore_upgrade.py --songs 3            (all 27 partitions; minutes)
  tests/crash/explore_upgrade.py --keep build/crash   (keeps the bad states' files)
"""
import argparse
import multiprocessing
import os
import pathlib
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import chorix_runs as cr  # noqa: E402
import crash_states  # noqa: E402
import recorder  # noqa: E402
import strace_log  # noqa: E402

KINDS = ("rerun fails", "compressed twice", "texts lost", "differs from the reference")

# Set before the workers start, shared with them by fork.
SPACE = None
SETTINGS = None


def judge(state_dir):
    """(kind or None when good, what was found) after upgrade reruns on state_dir."""
    bin_dir, original, reference = SETTINGS
    runs = [cr.upgrade(bin_dir, state_dir)]
    if runs[0].status != 0:
        runs.append(cr.upgrade(bin_dir, state_dir))
    found = ["reruns: " + "; ".join(r.summary() for r in runs)]
    check = cr.chorixdb(bin_dir, "check", state_dir)
    compare = cr.chorixdb(bin_dir, "compare", "--texts-only", original, state_dir)
    faults = [line for line in check.out.decode("utf-8", "replace").splitlines() if line.startswith("fault")]
    differences = cr.tree_differences(reference, cr.tree(state_dir))
    if check.status != 0:
        found.append(f"check (status {check.status}): " + "; ".join(faults[:3]))
    if compare.status != 0:
        lines = (compare.out + compare.err).decode("utf-8", "replace").splitlines()
        found.append(f"compare (status {compare.status}): " + "; ".join(lines[:2] + lines[-1:]))
    if differences:
        found.append("against the reference: " + ", ".join(differences[:6]))
    if runs[-1].status != 0:
        return KINDS[0], found + [f"last status {runs[-1].status}"]
    if any(re.search("compressed twice|compressed stream", f) for f in faults):
        return KINDS[1], found
    if compare.status != 0:
        return KINDS[2], found
    if check.status != 0 or differences:
        return KINDS[3], found
    return None, found


def run_state(job):
    number, point, work = job
    state_dir = os.path.join(work, f"state-{number}")
    dirs, files = SPACE.tree(point)
    cr.write_tree(state_dir, dirs, files)
    try:
        return number, judge(state_dir)
    finally:
        shutil.rmtree(state_dir, ignore_errors=True)


def describe(point):
    """The crash point and what the state kept, in words."""
    h = SPACE.history
    where = "before the first operation" if point.t == 0 else f"after operation {point.t} of {len(h.timeline)}: " \
        + strace_log.readable(h.labels[point.t - 1]).split(" ", 1)[1].strip()
    issued = sum(1 for e in h.timeline[:point.t] if e[0] == "name")
    names = f"names: {point.names} of {issued} changes kept"
    if point.names:
        names += f", the last kept: {h.name_ops[point.names - 1].text}"
    if point.names < issued:
        names += f", the first lost: {h.name_ops[point.names].text}"
    _, done, synced = SPACE.counts(point)
    data = f"data: every file keeps {'all' if point.base == 'all' else 'none'} of its unsynced writes"
    if point.inode is not None:
        paths = SPACE.trees[point.names][2].get(point.inode, ["(no name)"])
        low, high = synced.get(point.inode, 0), done.get(point.inode, 0)
        data += f", but {paths[0]} keeps {point.kept - low} of its {high - low}"
    files = SPACE.tree(point)[1]
    temporary = sorted(p for p in files if "$" in p)
    held = [f"{p} {len(files[p])} B" for p in temporary + ["version"] if p in files]
    shown = [where, names, data, "held: " + ", ".join(held)]
    # Small temporary files are records of progress: their bytes tell where a rerun starts.
    shown += [f"{p} holds {files[p].hex(' ') or 'no bytes'}" for p in temporary if len(files[p]) <= 64]
    return shown


def record(args, work):
    """The reference result and the History of a traced run; stops when the
    recording does not reproduce what the run did."""
    original = work / "original"
    cr.make_database(args.bin, original, args.songs, args.text_bytes)
    reference_dir, traced = work / "reference", work / "traced"
    shutil.copytree(original, reference_dir)
    shutil.copytree(original, traced)
    outcome = cr.upgrade(args.bin, reference_dir)
    if outcome.status != 0:
        sys.exit(f"the uninterrupted run fails: {outcome.summary()}")
    reference = cr.tree(reference_dir)
    ran = strace_log.run_traced([args.bin / "upgrade"], traced, work / "trace.log", cr.KEYS)
    if ran.returncode != 0:
        sys.exit(f"the traced run ended with {ran.returncode}: {ran.stderr.decode('latin-1')[-500:]}")
    traced_differences = cr.tree_differences(reference, cr.tree(traced))
    if traced_differences:
        sys.exit("the traced run's result differs from the uninterrupted run's: " + ", ".join(traced_differences))
    history = recorder.record(strace_log.read_log(work / "trace.log"), traced, original, traced)
    space = crash_states.StateSpace(history)
    end = crash_states.Point(len(history.timeline), len(history.name_ops), "all")
    replayed_differences = cr.tree_differences(reference, space.tree(end))
    if replayed_differences:
        sys.exit("the model, replayed to the end, does not give the traced run's files: "
                 + ", ".join(replayed_differences))
    return original, reference, space, end


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", type=pathlib.Path, default=cr.BIN)
    parser.add_argument("--songs", type=int, default=0, help="songs in every partition (0: the sample database)")
    parser.add_argument("--text-bytes", type=int, default=400)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--show", type=int, default=5, help="bad states shown in full")
    parser.add_argument("--keep", type=pathlib.Path, help="keep the files of the bad states shown here")
    # The cuts are modelled, not made, so the states may live in memory, where the
    # reruns' fsyncs cost nothing.
    shm = pathlib.Path("/dev/shm")
    parser.add_argument("--work", type=pathlib.Path, default=shm if os.access(shm, os.W_OK) else None,
                        help="where the states are written (default /dev/shm when writable)")
    args = parser.parse_args()
    args.bin = args.bin.resolve()
    started = time.monotonic()
    global SPACE, SETTINGS
    with tempfile.TemporaryDirectory(prefix="chorix-crash-", dir=args.work) as tmp:
        work = pathlib.Path(tmp)
        original, reference, SPACE, end = record(args, work)
        SETTINGS = (args.bin, original, reference)
        h = SPACE.history
        issued = [0]
        for entry in h.timeline:
            issued.append(issued[-1] + (entry[0] == "name"))
        states, end_key, killed = {}, None, set()
        for key, point in SPACE.states():
            states.setdefault(key, point)
            if point == end:
                end_key = key
            if point.base == "all" and point.inode is None and point.names == issued[point.t]:
                killed.add(key)  # what the disk holds after a kill -9 there, all written
        points = list(states.values())
        print(f"recorded {len(h.timeline)} operations ({len(h.name_ops)} name changes, "
              f"{sum(e[0] == 'fsync' for e in h.timeline)} fsyncs); {len(points)} distinct crash states")
        jobs = [(n, p, str(work)) for n, p in enumerate(points)]
        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            verdicts = {}
            for number, verdict in pool.imap_unordered(run_state, jobs, chunksize=4):
                verdicts[number] = verdict
                if len(verdicts) % max(1, len(jobs) // 10) == 0:
                    print(f"  {len(verdicts)} of {len(jobs)} states run", file=sys.stderr, flush=True)
        end_kind = verdicts[list(states).index(end_key)][0]
        counts = {kind: 0 for kind in KINDS}
        bad = [n for n in range(len(points)) if verdicts[n][0] is not None]
        for n in bad:
            counts[verdicts[n][0]] += 1
        # The first bad state of each kind (of each last status, for failing reruns),
        # then the next ones in order.
        firsts = {}
        for n in bad:
            kind, found = verdicts[n]
            firsts.setdefault((kind, found[-1] if kind == KINDS[0] else ""), n)
        firsts = sorted(firsts.values())
        bad_shown = firsts + [n for n in bad if n not in firsts]
        for shown, n in enumerate(bad_shown[:args.show], 1):
            kind, found = verdicts[n]
            print(f"\nbad state {shown} ({kind}):")
            for line in describe(points[n]) + found:
                print("  " + line)
            if args.keep:
                target = args.keep / f"state-{shown}"
                shutil.rmtree(target, ignore_errors=True)
                cr.write_tree(target, *SPACE.tree(points[n]))
                (target.parent / f"state-{shown}.txt").write_text("\n".join(describe(points[n]) + found) + "\n")
        print("\nthe state after the last operation: " + (
            "good" if end_kind is None else f"judged bad ({end_kind}), so the judge is wrong"))
        kill_bad = sum(1 for n, key in enumerate(states) if key in killed and verdicts[n][0] is not None)
        print(f"the {len(killed)} states of a kill -9 (every operation up to the point kept): {kill_bad} bad")
        fails = {}
        for n in bad:
            if verdicts[n][0] == KINDS[0]:
                fails[verdicts[n][1][-1]] = fails.get(verdicts[n][1][-1], 0) + 1
        if fails:
            print("the reruns that fail end with: " + ", ".join(f"{k} ({v} states)" for k, v in sorted(fails.items())))
        print(f"\n{len(points)} states, {len(points) - len(bad)} good, {len(bad)} bad: "
              + ", ".join(f"{counts[k]} {k}" for k in KINDS) + f"; {time.monotonic() - started:.0f} s")
    return 1 if bad or end_kind is not None else 0


if __name__ == "__main__":
    sys.exit(main())
