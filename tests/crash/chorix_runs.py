"""What the power-loss and concurrency checks share: making a sample database, running
upgrade and chorixdb on a Chorix directory, and reading a directory tree whole."""
import os
import pathlib
import signal
import subprocess
from dataclasses import dataclass

REPO = pathlib.Path(__file__).resolve().parents[2]
BIN = REPO / "build" / "bin"

# Both questions answered, then a key for every step's closing wait and more; keys
# after the end of a pipe read as Escape.
KEYS = b"yy" + b"\r" * 8


@dataclass
class Outcome:
    status: int      # negative: ended by that signal; None: killed after the time limit
    out: bytes
    err: bytes

    def summary(self):
        """The status and the last line the program wrote, for reports."""
        text = (self.out + self.err).decode("latin-1").replace("\r", "\n")
        errors = [line.strip() for line in text.split("\n") if "Runtime error" in line]
        said = [line.strip() for line in self.err.decode("latin-1").splitlines() if line.strip()]
        last = (errors or said or [""])[-1]
        status = "no end within the time limit" if self.status is None else f"status {self.status}"
        return status + (f" ({last})" if last else "")


def run(argv, cwd, stdin=b"", timeout=60.0):
    """Runs argv in cwd in a session of its own, killed with its group after timeout."""
    proc = subprocess.Popen([str(a) for a in argv], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(stdin, timeout=timeout)
        return Outcome(proc.returncode, out, err)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return Outcome(None, out, err)


def upgrade(bin_dir, chorix, timeout=60.0):
    return run([pathlib.Path(bin_dir) / "upgrade"], chorix, KEYS, timeout)


def chorixdb(bin_dir, *args, timeout=60.0):
    return run([pathlib.Path(bin_dir) / "chorixdb", *args], "/", b"", timeout)


def make_database(bin_dir, target, songs=0, text_bytes=400):
    """The sample database (four partitions in use), or with songs every one of the 27
    partitions holding that many generated songs of text_bytes bytes."""
    argv = [pathlib.Path(bin_dir) / "make_sample_database", target]
    if songs:
        argv += ["--songs", str(songs), "--text-bytes", str(text_bytes)]
    subprocess.run([str(a) for a in argv], check=True)


def tree(root):
    """(directory paths, {file path: bytes}) of everything under root."""
    dirs, files = [], {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirs += [os.path.normpath(os.path.join(rel, d)) for d in dirnames]
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as handle:
                files[os.path.normpath(os.path.join(rel, f))] = handle.read()
    return sorted(dirs), files


def write_tree(root, dirs, files):
    os.makedirs(root)
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for path, data in files.items():
        with open(os.path.join(root, path), "wb") as handle:
            handle.write(data)


def tree_differences(expected, found):
    """How tree found differs from tree expected, as short phrases (none: equal)."""
    (edirs, efiles), (fdirs, ffiles) = expected, found
    out = [f"extra {p}" for p in sorted(set(ffiles) - set(efiles))]
    out += [f"missing {p}" for p in sorted(set(efiles) - set(ffiles))]
    out += [f"{p} differs" for p in sorted(set(efiles) & set(ffiles)) if efiles[p] != ffiles[p]]
    out += [f"directories {fdirs} instead of {edirs}"] if edirs != fdirs else []
    return out

