#!/usr/bin/env python3
"""Process-level fuzzing of upgrade: sample databases of every version (beta, 0.7, 1.0,
1.1, 1.2, 1.3) are damaged (bytes, record fields, entry lengths, files cut, missing,
replaced by directories, a leftover DATA\\data.$$$, the version file) and given faults
(a file-size limit that makes writes fail as on a full disk, an old data file that
cannot be deleted, a kill at a random moment), and upgrade runs on each with "yy" and
keys on standard input. A run that fails or is killed is followed by one without the
faults, which takes the chain up where the first left it.

Every run must end in time without a signal (but the kill) or a sanitizer report, with
status 0, 1 or a DOS error number; nothing outside the Chorix directory may change; no
file is left that was not there before (DATA\\data.$$$ included), but what a failed run
keeps for the next (DATA\\upgrade.$$$, DATA\\records.$$$); a database of unknown version
is not touched; a run that ends well leaves version 1.3; and after a run that ends,
whether it succeeded or ended with a run-time error, every song text is still
recoverable: the entry that the song record points at, in its partition's data file, is
the original text, stored or compressed.

  tests/fuzz/upgrade_driver.py --cases 150 --seed 1     (upgrade of build-asan/bin)
"""
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver_common as dc  # noqa: E402
from make_seeds import compress  # noqa: E402

PARTITIONS = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
SIZES = {"index": 37, "album": 79, "songs": 83}
VERSIONS = {
    "beta": b"Chorix \xe1\xe4\xe2\xe0", "0.7": b"Chorix v0.7", "1.0": b"Chorix v1.0",
    "1.1": b"Chorix v1.1", "1.2": b"Chorix v1.2", "1.3": b"Chorix v1.3",
}
COMPRESSED = {"1.0", "1.1", "1.2", "1.3"}
# 1: no database, a version no step knows, or DATA in use; the rest DOS error numbers.
EXIT_CODES = {0, 1, 2, 3, 4, 5, 100, 101, 203}
NAMES = ["  the BLUE band  ", "part ii", "rock*n*roll", "live:in concert", "SYMPHONY NO. IX", "\x8eRGER",
         "   ", "", "dj vix", "THE VERY LONG NAME OF A GROUP II", "iv's"]


def song_text(rng, size):
    words = [b"love", b"road", b"night", b"home", b"\x84ber", b"\xe1", b"rain", b"the", b"and"]
    out = b""
    while len(out) < size:
        out += b"C       G       Am      F\r\n" + b" ".join(rng.choice(words) for _ in range(7)) + b"\r\n"
    return out[:size]


def record(size, name, rng, tail=b""):
    name = name.encode("latin-1")[: 32 if size == 37 else 70]
    body = bytes([len(name)]) + name
    rest = bytes(rng.randrange(256) for _ in range(size - len(body)))
    out = bytearray(body + rest)
    if tail:
        out[71:75] = tail
    return bytes(out)


def make_database(rng, version):
    """A Chorix directory in memory: relative path -> bytes."""
    files = {"version": VERSIONS[version] + b"\r\n"}
    for p in PARTITIONS:
        files[f"DATA/index.{p}"] = b""
    sizes = [0, 1, 40, 300, 2000, 8193]
    for p in "@ABTZ":
        songs = rng.randint(1, 5)
        texts = [song_text(rng, rng.choice(sizes)) for _ in range(songs)]
        index = b"".join(record(37, rng.choice(NAMES), rng) for _ in range(rng.randint(1, 3)))
        albums = b"".join(record(79, rng.choice(NAMES), rng) for _ in range(rng.randint(1, 3)))
        data, records = b"", b""
        for text in texts:
            payload = compress(text) if version in COMPRESSED else text
            records += record(83, rng.choice(NAMES), rng, struct.pack("<I", len(data)))
            data += struct.pack("<I", len(payload)) + payload
        files[f"DATA/index.{p}"] = index
        files[f"DATA/album.{p}"] = albums
        files[f"DATA/songs.{p}"] = records
        files[f"DATA/data.{p}"] = data
    return files


# ---------------------------------------------------------------------------------
# Reading a database as the DOS name rules find its files

def find(directory: pathlib.Path, name):
    """The regular file that the DOS name names in directory: the exact name, else the
    first case-insensitive match in byte order; None when there is none."""
    if not directory.is_dir():
        return None
    names = sorted(os.listdir(directory), key=lambda n: n.encode("utf-8", "surrogateescape"))
    exact = [n for n in names if n == name]
    matches = exact or [n for n in names if n.lower() == name.lower()]
    for n in matches[:1]:
        path = directory / n
        if path.is_file() and not path.is_symlink():
            return path
    return None


def version_of(root: pathlib.Path):
    path = find(root, "version")
    if path is None:
        return None
    line = path.read_bytes()
    for end in (b"\r", b"\x1a"):
        line = line.split(end)[0]
    line = line[:255]
    return next((v for v, text in VERSIONS.items() if text == line), None)


def entries(root: pathlib.Path, p):
    """For each song record of partition p: its entry's payload in the partition's data
    file, or None when the entry is not inside the file."""
    songs, data = find(root / "DATA", f"songs.{p}"), find(root / "DATA", f"data.{p}")
    if songs is None:
        return []
    records = songs.read_bytes()
    blob = data.read_bytes() if data is not None else b""
    out = []
    for k in range(len(records) // 83):
        (offset,) = struct.unpack_from("<I", records, k * 83 + 71)
        if offset + 4 > len(blob):
            out.append(None)
            continue
        (n,) = struct.unpack_from("<I", blob, offset)
        out.append(blob[offset + 4: offset + 4 + n] if offset + 4 + n <= len(blob) else None)
    return out


class Decoder:
    """The decoder of the build (tests/lzw_unpack), many payloads at a time."""

    def __init__(self, tool):
        self.tool = tool

    def decode(self, payloads):
        framed = b"".join(struct.pack("<I", len(p)) + p for p in payloads)
        out = subprocess.run([str(self.tool)], input=framed, stdout=subprocess.PIPE, check=True).stdout
        texts, at = [], 0
        for _ in payloads:
            if out[at] == 0:
                texts.append(None)
                at += 1
                continue
            (n,) = struct.unpack_from("<I", out, at + 1)
            texts.append(out[at + 5: at + 5 + n])
            at += 5 + n
        return texts


def original_texts(root, decoder):
    """(partition, record) -> the song text the database holds before the run."""
    version = version_of(root)
    texts = {}
    for p in PARTITIONS:
        payloads = entries(root, p)
        if version in COMPRESSED:
            found = [(k, pl) for k, pl in enumerate(payloads) if pl is not None]
            for (k, _), text in zip(found, decoder.decode([pl for _, pl in found])):
                if text is not None and len(text) <= 64000:
                    texts[(p, k)] = text
        else:
            for k, pl in enumerate(payloads):
                if pl is not None and len(pl) <= 64000:
                    texts[(p, k)] = pl
    return version, texts


def lost_texts(root, originals, decoder):
    """The records whose original text cannot be had back from where they point now."""
    lost = []
    for p in sorted({p for p, _ in originals}):
        payloads = entries(root, p)
        wanted = sorted((k, t) for (q, k), t in originals.items() if q == p)
        found = [payloads[k] if k < len(payloads) else None for k, _ in wanted]
        decoded = iter(decoder.decode([f for f in found if f is not None]))
        for (k, text), payload in zip(wanted, found):
            if payload is None:
                lost.append(f"{p}:{k} points outside its data file (or the record is gone)")
            elif next(decoded) != text and payload != text:
                lost.append(f"{p}:{k} is not the original text, stored or compressed")
    return lost


# ---------------------------------------------------------------------------------
# Damage and faults

def damage(rng, files):
    """Applies one to three kinds of damage to the database in memory; returns the
    names of the files to make directories of."""
    as_directories = []
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(9)
        names = sorted(files)
        name = rng.choice(names)
        data = files[name]
        if kind == 0:
            files[name] = dc.mutate(rng, data)
        elif kind == 1 and name.startswith("DATA/songs.") and len(data) >= 83:
            k = rng.randrange(len(data) // 83)
            value = rng.choice(dc.INTERESTING_32 + [rng.randrange(1 << 32)])
            files[name] = data[:k * 83 + 71] + struct.pack("<I", value) + data[k * 83 + 75:]
        elif kind == 2 and name.startswith("DATA/data.") and len(data) >= 4:
            at = rng.randrange(len(data) - 3)
            files[name] = data[:at] + struct.pack("<I", rng.choice(dc.INTERESTING_32)) + data[at + 4:]
        elif kind == 3:
            files[name] = data[: rng.randrange(len(data) + 1)]
        elif kind == 4:
            files[name] = data + bytes(rng.randrange(256) for _ in range(rng.randint(1, 90)))
        elif kind == 5:
            del files[name]
        elif kind == 6:
            as_directories.append(rng.choice(names + ["DATA/data.$$$"]))
        elif kind == 7:
            files["DATA/data.$$$"] = bytes(rng.randrange(256) for _ in range(rng.randint(0, 200)))
        else:
            files["version"] = rng.choice(list(VERSIONS.values()) + [b"Chorix v1.2 ", b"junk"]) + \
                rng.choice([b"\r\n", b"\n", b"", b"\x1a"])
    return as_directories


def append_only_supported(work: pathlib.Path):
    probe = work / "probe"
    probe.write_bytes(b"")
    ok = subprocess.run(["chattr", "+a", str(probe)], stderr=subprocess.DEVNULL).returncode == 0
    if ok:
        subprocess.run(["chattr", "-a", str(probe)], check=True)
    probe.unlink()
    return ok


def write_database(chorix: pathlib.Path, files, as_directories):
    for name, data in files.items():
        path = chorix / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    for name in as_directories:
        path = chorix / name
        if path.is_file():  # a name the damage picked twice is a directory already
            path.unlink()
        path.mkdir(parents=True, exist_ok=True)


# What a run that fails, or is killed, keeps for the next run to take the chain up from:
# the chain record and the copy of the record files a pass is changing.
RESUME_FILES = {"data/upgrade.$$$", "data/records.$$$"}


class Case:
    """One database before its runs: what lies outside and inside the Chorix directory,
    its version and the song texts it holds."""

    def __init__(self, case_root, chorix, decoder):
        self.case_root, self.chorix, self.decoder = case_root, chorix, decoder
        self.version, self.originals = original_texts(chorix, decoder)
        self.outside = dc.snapshot(case_root, skip={"chorix"})
        self.inside = dc.snapshot(chorix)

    def problems(self, outcome):
        """What is wrong after a run. A run that fails may keep the files to resume
        from; a killed run's files are checked by the run after it; a run that ends well
        leaves version 1.3."""
        problems = outcome.problems()
        if outcome.status not in EXIT_CODES and outcome.status >= 0 and not outcome.timed_out and not outcome.killed:
            problems.append(f"exit status {outcome.status}")
        added, removed, changed = dc.differences(self.outside, dc.snapshot(self.case_root, skip={"chorix"}))
        if added or removed or changed:
            problems.append(f"outside the Chorix directory: created {added[:3]} removed {removed[:3]} changed {changed[:3]}")
        added, removed, changed = dc.differences(self.inside, dc.snapshot(self.chorix))
        if self.version is None and (added or removed or changed):
            problems.append(f"a database of unknown version was changed: {(added + removed + changed)[:5]}")
        if outcome.killed:
            return problems
        before_names = {n.lower() for n in self.inside}
        left = [n for n in added if n.lower() not in before_names]
        left += [n for n in changed if n.lower() == "data/data.$$$"]
        if outcome.status != 0:
            left = [n for n in left if n.lower() not in RESUME_FILES]
        if left:
            problems.append(f"temporary files left: {left}")
        if outcome.status == 0 and self.version is not None and version_of(self.chorix) != "1.3":
            problems.append(f"an upgrade that ends well leaves version {version_of(self.chorix)}")
        return problems + lost_texts(self.chorix, self.originals, self.decoder)[:5]


def main():
    parser = dc.argument_parser(__doc__, "upgrade", cases=150, timeout=30.0)
    parser.add_argument("--decoder", type=pathlib.Path, default=dc.REPO / "build-asan" / "tests" / "lzw_unpack")
    args = parser.parse_args()
    upgrade = args.bin.resolve() / "upgrade"
    decoder = Decoder(args.decoder.resolve())
    rng = random.Random(args.seed)
    findings = dc.Findings(args.keep)
    versions = sorted(VERSIONS)
    samples = {v: make_database(random.Random(f"{args.seed}-{v}"), v) for v in versions}
    with tempfile.TemporaryDirectory(prefix="chorix-upgrade-driver-") as tmp:
        work = pathlib.Path(tmp)
        can_block_delete = os.geteuid() == 0 and append_only_supported(work)
        for case in range(args.cases):
            version = versions[case % len(versions)]
            files = dict(samples[version])
            as_directories = damage(rng, files) if case >= len(versions) else []
            case_root = work / f"case-{case}"
            chorix = case_root / "chorix"
            chorix.mkdir(parents=True)
            (case_root / "outside.txt").write_bytes(b"beside the Chorix directory\r\n")
            write_database(chorix, files, as_directories)
            keys = b"yy" + rng.choice([b"\r\r\r\r", b" x\r\x1b[A\r", b"", bytes(rng.randrange(256) for _ in range(6))])
            file_size_limit = rng.choice([None, None, None, rng.randrange(1, 30000)])
            kill_after = rng.uniform(0.001, 0.04) if rng.random() < 0.25 else None
            blocked = []
            if can_block_delete and rng.random() < 0.2:
                data_files = sorted(p for p in (chorix / "DATA").glob("data.?") if p.is_file())
                if data_files:
                    blocked.append(rng.choice(data_files))
                    subprocess.run(["chattr", "+a", str(blocked[0])], check=True)
            input_copy = case_root.with_name(f"case-{case}-input")
            shutil.copytree(case_root, input_copy, symlinks=True)
            before = Case(case_root, chorix, decoder)
            try:
                outcome = dc.run([str(upgrade)], chorix, stdin=keys, timeout=args.timeout,
                                 file_size_limit=file_size_limit, kill_after=kill_after)
            finally:
                for path in blocked:
                    subprocess.run(["chattr", "-a", str(path)], check=True)
            findings.ran(outcome)
            problems = before.problems(outcome)
            if outcome.status != 0 and not problems:
                # Run again with the faults gone: it takes the chain up where the first
                # run left it, and must leave nothing behind but what a failure keeps.
                again = dc.run([str(upgrade)], chorix, stdin=b"yy\r\r\r\r", timeout=args.timeout)
                problems = [f"run again: {p}" for p in before.problems(again)]
                outcome = again if problems else outcome
            if problems:
                faults = []
                if file_size_limit is not None:
                    faults.append(f"file size limit {file_size_limit} bytes")
                if blocked:
                    faults.append(f"append-only (cannot be deleted): {blocked[0].name}")
                if kill_after is not None:
                    faults.append(f"killed after {kill_after:.3f} s unless ended")
                (input_copy / "run.txt").write_text(
                    f"version {version}; keys {keys!r}; faults: {', '.join(faults) or 'none'}\n")
                shutil.copytree(chorix, input_copy / "after", symlinks=True)
                findings.add(f"case-{case}-{version}", input_copy, problems, outcome)
            shutil.rmtree(input_copy)
            shutil.rmtree(case_root)
    return findings.summary("upgrade", args.cases, args.seed)


if __name__ == "__main__":
    sys.exit(main())
