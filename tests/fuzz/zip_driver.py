#!/usr/bin/env python3
"""Process-level fuzzing of pkunzip: valid archives made by Info-ZIP zip, by our pkzip
and by Python's zipfile (stored, deflated, many members, long and hostile names, zip64,
encrypted, symlinks) are mutated, and pkunzip extracts each one into a fresh directory.

Every run must end in time without a signal or a sanitizer report, with status 0, 1
or 2; nothing outside the target directory may change; the target directory holds
exactly the files the listing names (no temporary file left, no directory, no link);
and every member line of the listing is the importer's layout with one safe flat name.

  tests/fuzz/zip_driver.py --cases 300 --seed 1        (pkunzip of build-asan/bin)
"""
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import driver_common as dc  # noqa: E402

SPECS = ["*.crd", "*.tab", "*.pro", "*.num", "*.btab", "*.zip", "*.*", "SONG.*"]
MEMBER_LINE = re.compile(rb"^(  Inflating: | Extracting: )dest\\(.*)  $")
UNSAFE = re.compile(rb'[\x00-\x20<>|"*?:/\\]')


def song(i, size=300):
    line = f"[Verse {i}]  C  G  Am  F  la la la\r\n".encode()
    return (line * (size // len(line) + 1))[:size]


def make_seeds(work: pathlib.Path, bin_dir: pathlib.Path):
    """The seed archives, by name."""
    seeds = {}
    files = work / "files"
    files.mkdir()
    names = ["SONG.CRD", "song.tab", "Other Song.pro", "DEEP.btab", "numbers.num", "readme.txt"]
    for i, name in enumerate(names):
        (files / name).write_bytes(song(i, 200 + 150 * i))
    (files / "BIG.TAB").write_bytes(song(9, 120_000))
    (files / "sub").mkdir()
    (files / "sub" / "INNER.CRD").write_bytes(song(7))
    (files / "link.crd").symlink_to("SONG.CRD")

    def info_zip(name, *options, members=None):
        out = work / name
        subprocess.run(["zip", "-q", *options, str(out), *(members or names)], cwd=files, check=True)
        seeds[name] = out.read_bytes()

    info_zip("izip-deflated.zip", "-9")
    info_zip("izip-stored.zip", "-0")
    info_zip("izip-zip64.zip", "-fz")
    info_zip("izip-encrypted.zip", "-P", "secret")
    info_zip("izip-symlink.zip", "-y", members=["link.crd", "SONG.CRD"])
    info_zip("izip-paths.zip", "-r", members=["sub", "BIG.TAB"])

    # Our own packer, on every file of a directory.
    packdir = work / "pack"
    packdir.mkdir()
    for name in names + ["BIG.TAB"]:
        shutil.copy(files / name, packdir / name)
    subprocess.run([str(bin_dir / "pkzip"), "-ex", "OURS"], cwd=packdir, check=True,
                   stdout=subprocess.DEVNULL)
    seeds["pkzip.zip"] = (packdir / "OURS.ZIP").read_bytes()

    def python_zip(name, members, compression=zipfile.ZIP_DEFLATED, zip64=False):
        out = work / name
        with zipfile.ZipFile(out, "w", compression=compression) as z:
            for member_name, data, *attr in members:
                info = zipfile.ZipInfo(member_name)
                info.compress_type = compression
                if attr:
                    info.external_attr = attr[0]
                if isinstance(member_name, str) and not member_name.isascii():
                    info.flag_bits |= 0x800
                with z.open(info, "w", force_zip64=zip64) as f:
                    f.write(data)
        seeds[name] = out.read_bytes()

    hostile = ["../../evil.crd", "/abs/evil.tab", "..\\..\\evil.pro", "a/../../b.crd", "C:\\evil.num",
               ".hidden.crd", "con.tab", "tab\there.crd", "bell\x07.tab", "q?*<>|\".crd", "trailing .crd  ",
               ".", "..", "dir/", "dir/../", "x" * 250 + ".crd", "SONG.CRD", "song.crd", "live/SONG.CRD",
               "été ß.crd", "\u2603.tab"]
    python_zip("py-hostile.zip", [(n, song(i, 50)) for i, n in enumerate(hostile)])
    python_zip("py-many.zip", [(f"M{i:03}.CRD", song(i, 40)) for i in range(300)], zipfile.ZIP_STORED)
    python_zip("py-zip64.zip", [("A.TAB", song(1)), ("B.CRD", song(2, 5000))], zip64=True)
    python_zip("py-symlink.zip", [("link.crd", b"../../outside.crd", 0o120777 << 16), ("ok.crd", song(3))])
    python_zip("py-bzip2.zip", [("A.CRD", song(4, 3000))], zipfile.ZIP_BZIP2)
    python_zip("py-lzma.zip", [("A.CRD", song(5, 3000))], zipfile.ZIP_LZMA)
    python_zip("py-long-name.zip", [("n" * 4000 + ".crd", song(6)), ("group.zip", seeds["pkzip.zip"])])
    python_zip("py-empty.zip", [])
    return seeds


def mutate_archive(rng, data):
    """The archive mutated as a whole, or, more often, in place within its local entries
    or its central directory only: the end record stays whole, so the reader gets past
    the opening to the members."""
    central = data.find(b"PK\x01\x02")
    end = data.rfind(b"PK\x05\x06")
    if central < 0 or end < central or rng.random() < 0.25:
        return dc.mutate(rng, data)
    start, stop = rng.choice([(0, central), (central, end)])
    return data[:start] + dc.mutate(rng, data[start:stop], in_place=True) + data[stop:]


def check_case(case_root: pathlib.Path, before, outcome):
    problems = outcome.problems()
    if outcome.status not in (0, 1, 2) and not outcome.timed_out and outcome.status >= 0:
        problems.append(f"exit status {outcome.status}")
    added, removed, changed = dc.differences(before, dc.snapshot(case_root, skip={"run/dest"}))
    for what, names in (("created", added), ("removed", removed), ("changed", changed)):
        if names:
            problems.append(f"outside the target directory {what}: {names[:5]}")
    listed = set()
    for line in outcome.out.split(b"\r\n"):
        if not line.startswith((b"  Inflating: ", b" Extracting: ")):
            continue
        m = MEMBER_LINE.match(line)
        if not m or not m.group(2) or UNSAFE.search(m.group(2)) or m.group(2).startswith(b"."):
            problems.append(f"member line not one safe flat name: {line[:120]!r}")
            continue
        listed.add(m.group(2).lower())
    dest = case_root / "run" / "dest"
    present = set()
    for entry in dest.iterdir():
        if entry.is_symlink() or not entry.is_file():
            problems.append(f"not a plain file in the target directory: {entry.name!r}")
        present.add(entry.name.encode("utf-8", "surrogateescape").lower())
    if present - listed:
        problems.append(f"files the listing does not name (temporary files?): {sorted(present - listed)[:5]}")
    if listed - present:
        problems.append(f"listed but not there: {sorted(listed - present)[:5]}")
    return problems


def main():
    args = dc.argument_parser(__doc__, "pkunzip", cases=300, timeout=20.0).parse_args()
    pkunzip = args.bin.resolve() / "pkunzip"
    rng = random.Random(args.seed)
    findings = dc.Findings(args.keep)
    with tempfile.TemporaryDirectory(prefix="chorix-zip-driver-") as tmp:
        work = pathlib.Path(tmp)
        (work / "seeds").mkdir()
        seeds = make_seeds(work / "seeds", args.bin.resolve())
        names = sorted(seeds)
        for case in range(args.cases):
            seed_name = names[case % len(names)]
            data = seeds[seed_name]
            if case >= len(names):  # every seed once as it is, then mutated
                if rng.random() < 0.15:
                    other = seeds[rng.choice(names)]
                    cut = rng.randrange(len(data) + 1)
                    data = data[:cut] + other[rng.randrange(len(other) + 1):]
                data = mutate_archive(rng, data)
            specs = rng.sample(SPECS, rng.randint(0, 3))
            case_root = work / f"case-{case}"
            run_dir = case_root / "run"
            (run_dir / "dest").mkdir(parents=True)
            (case_root / "outside.crd").write_bytes(b"outside\r\n")
            (case_root / "evil.crd").write_bytes(b"a file a path might reach\r\n")
            (run_dir / "SONG.CRD").write_bytes(b"beside the archive\r\n")
            (run_dir / "ARCHIVE.ZIP").write_bytes(data)
            before = dc.snapshot(case_root, skip={"run/dest"})
            outcome = dc.run([str(pkunzip), "-o", "ARCHIVE.ZIP", "dest", *specs], run_dir, timeout=args.timeout)
            findings.ran(outcome)
            problems = check_case(case_root, before, outcome)
            if problems:
                (run_dir / "dest").rename(case_root / "dest-after")
                (run_dir / "dest").mkdir()
                (case_root / "command.txt").write_text(" ".join(["pkunzip", "-o", "ARCHIVE.ZIP", "dest", *specs]) + "\n")
                findings.add(f"case-{case}-{seed_name}", case_root, problems, outcome)
            shutil.rmtree(case_root)
    return findings.summary("pkunzip", args.cases, args.seed)


if __name__ == "__main__":
    sys.exit(main())
