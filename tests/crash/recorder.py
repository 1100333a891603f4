"""Turns the system calls of a traced run (strace_log) into a file_history.History of
the directory tree it ran in: paths are resolved against each process's working
directory or the directory descriptor given, descriptors are followed through dup,
fcntl and fork (shared positions included; threads share one table) and dropped at
close and, when marked close-on-exec, at execve.

A child is followed from the line where its parent's fork returns; one whose calls
strace wrote before that line starts with no descriptors, so its writes through
inherited ones are missed, and the explorer's check that the model replayed to its
end gives the real result stops the run. The upgrader starts no processes.
"""
import os
from dataclasses import dataclass

from file_history import History, Unsupported

AT_FDCWD = "AT_FDCWD"


@dataclass
class Description:
    """An open file description: what it was opened on, its position, its flags."""
    ino: object     # inode in the tree, or None for a file outside it
    path: str       # absolute path at the open, for directory descriptors
    append: bool
    pos: int = 0


class Process:
    def __init__(self, cwd, fds=None):
        self.cwd = cwd
        self.fds = dict(fds or {})          # fd -> (Description, close_on_exec)


def _flags(value):
    return set(value.split("|")) if isinstance(value, str) else set()


class Recorder:
    def __init__(self, root, before, cwd):
        self.history = History(root, before)
        self.cwd = os.path.realpath(cwd)
        self.processes = {}
        self.cache = {}

    def process(self, pid):
        if pid not in self.processes:
            self.processes[pid] = Process(self.cwd)
        return self.processes[pid]

    def path(self, proc, dirfd, path):
        path = os.fsdecode(path)
        if os.path.isabs(path):
            return os.path.normpath(path)
        base = proc.cwd if dirfd == AT_FDCWD else proc.fds[dirfd][0].path
        return os.path.normpath(os.path.join(base, path))

    def tracked(self, proc, fd):
        """The description of fd when it is a file of the tree."""
        entry = proc.fds.get(fd)
        if entry is None or entry[0].ino is None:
            return None
        return entry[0] if self.history.inodes[entry[0].ino].kind == "file" else None

    def add(self, call):
        proc = self.process(call.pid)
        handler = getattr(self, "on_" + call.name, None)
        if call.name in ("fork", "vfork", "clone", "clone3") and call.result > 0:
            child = self.processes[call.result] = Process(proc.cwd, proc.fds)
            if "CLONE_FILES" in str(call.args):  # a thread: one table of descriptors
                child.fds = proc.fds
        elif call.result >= 0 and handler is not None:
            handler(proc, call.args, call)

    # -- opening and closing -----------------------------------------------------
    def _open(self, proc, dirfd, path, flags, call):
        absolute = self.path(proc, dirfd, path)
        rel = self.history.relative(absolute)
        ino = None
        if rel is not None and "O_TMPFILE" in flags:
            raise Unsupported(f"{call.text}: unnamed files are not modelled")
        if rel is not None:
            h = self.history
            _, _, ino = h.lookup(rel)
            if ino is None:
                if "O_CREAT" not in flags:
                    raise Unsupported(f"{call.text}: opened a file the model does not hold")
                ino = h.create(rel, call.text)
            elif "O_TRUNC" in flags and h.inodes[ino].kind == "file":
                h.data(ino, ("truncate", 0), call.text)
        proc.fds[call.result] = (Description(ino, absolute, "O_APPEND" in flags), "O_CLOEXEC" in flags)

    def on_open(self, proc, args, call):
        self._open(proc, AT_FDCWD, args[0], _flags(args[1]), call)

    def on_creat(self, proc, args, call):
        self._open(proc, AT_FDCWD, args[0], {"O_CREAT", "O_TRUNC", "O_WRONLY"}, call)

    def on_openat(self, proc, args, call):
        self._open(proc, args[0], args[1], _flags(args[2]), call)

    def on_openat2(self, proc, args, call):
        self._open(proc, args[0], args[1], _flags(args[2].get("flags")), call)

    def on_close(self, proc, args, call):
        proc.fds.pop(args[0], None)

    def on_close_range(self, proc, args, call):
        for fd in [fd for fd in proc.fds if args[0] <= fd <= args[1]]:
            del proc.fds[fd]

    def on_dup(self, proc, args, call):
        entry = proc.fds.get(args[0])
        if entry is None:
            proc.fds.pop(call.result, None)
        else:
            proc.fds[call.result] = (entry[0], bool({"O_CLOEXEC", "F_DUPFD_CLOEXEC"} & set(map(str, args[1:]))))

    on_dup2 = on_dup
    on_dup3 = on_dup

    def on_fcntl(self, proc, args, call):
        if args[1] in ("F_DUPFD", "F_DUPFD_CLOEXEC"):
            self.on_dup(proc, args, call)

    def on_execve(self, proc, args, call):
        proc.fds = {fd: e for fd, e in proc.fds.items() if not e[1]}

    def on_chdir(self, proc, args, call):
        proc.cwd = self.path(proc, AT_FDCWD, args[0])

    def on_fchdir(self, proc, args, call):
        proc.cwd = proc.fds[args[0]][0].path

    # -- positions and data ------------------------------------------------------
    def on_lseek(self, proc, args, call):
        if args[0] in proc.fds:
            proc.fds[args[0]][0].pos = call.result

    def _advance(self, proc, args, call):
        if args[0] in proc.fds:
            proc.fds[args[0]][0].pos += call.result

    on_read = _advance
    on_readv = _advance

    def _write(self, proc, fd, data, offset, call):
        desc = self.tracked(proc, fd)
        if desc is None:
            return
        data = data[:call.result]
        if offset is None:
            offset = self.history.size(desc.ino, self.cache) if desc.append else desc.pos
            desc.pos = offset + len(data)
        if data:
            self.history.data(desc.ino, ("write", offset, data), call.text)

    def on_write(self, proc, args, call):
        self._write(proc, args[0], args[1], None, call)

    def on_pwrite64(self, proc, args, call):
        self._write(proc, args[0], args[1], args[3], call)

    def on_writev(self, proc, args, call):
        self._write(proc, args[0], b"".join(v["iov_base"] for v in args[1]), None, call)

    def on_pwritev(self, proc, args, call):
        self._write(proc, args[0], b"".join(v["iov_base"] for v in args[1]), args[3], call)

    on_pwritev2 = on_pwritev

    def on_ftruncate(self, proc, args, call):
        desc = self.tracked(proc, args[0])
        if desc is not None:
            self.history.data(desc.ino, ("truncate", args[1]), call.text)

    def on_truncate(self, proc, args, call):
        rel = self.history.relative(self.path(proc, AT_FDCWD, args[0]))
        if rel is not None:
            self.history.data(self.history.lookup(rel)[2], ("truncate", args[1]), call.text)

    def _refuse_on_tree(self, proc, fds, call):
        if any(self.tracked(proc, fd) is not None for fd in fds):
            raise Unsupported(f"{call.text}: changes a file in a way this model does not follow")

    def on_fallocate(self, proc, args, call):
        self._refuse_on_tree(proc, [args[0]], call)

    def on_copy_file_range(self, proc, args, call):
        self._refuse_on_tree(proc, [args[2]], call)

    def on_sendfile(self, proc, args, call):
        self._refuse_on_tree(proc, [args[0]], call)

    def on_splice(self, proc, args, call):
        self._refuse_on_tree(proc, [args[2]], call)

    def on_mmap(self, proc, args, call):
        if "MAP_SHARED" in _flags(args[3]) and "PROT_WRITE" in _flags(args[2]):
            self._refuse_on_tree(proc, [args[4]], call)

    # -- flushes -----------------------------------------------------------------
    def on_fsync(self, proc, args, call):
        entry = proc.fds.get(args[0])
        if entry is not None and entry[0].ino is not None:
            self.history.fsync(entry[0].ino, call.text)

    on_fdatasync = on_fsync

    def on_sync(self, proc, args, call):
        self.history.sync(call.text)

    on_syncfs = on_sync

    # -- names -------------------------------------------------------------------
    def _rel(self, proc, dirfd, path):
        return self.history.relative(self.path(proc, dirfd, path))

    def _names(self, proc, old_fd, old, new_fd, new, call):
        a, b = self._rel(proc, old_fd, old), self._rel(proc, new_fd, new)
        if (a is None) != (b is None):
            raise Unsupported(f"{call.text}: a name moves into or out of the tree")
        return a, b

    def on_rename(self, proc, args, call):
        self.on_renameat2(proc, [AT_FDCWD, args[0], AT_FDCWD, args[1], 0], call)

    def on_renameat(self, proc, args, call):
        self.on_renameat2(proc, args + [0], call)

    def on_renameat2(self, proc, args, call):
        a, b = self._names(proc, args[0], args[1], args[2], args[3], call)
        if a is not None:
            self.history.rename(a, b, call.text, exchange="RENAME_EXCHANGE" in _flags(args[4]))

    def on_link(self, proc, args, call):
        self.on_linkat(proc, [AT_FDCWD, args[0], AT_FDCWD, args[1], 0], call)

    def on_linkat(self, proc, args, call):
        a, b = self._names(proc, args[0], args[1], args[2], args[3], call)
        if a is not None:
            self.history.link(a, b, call.text)

    def on_symlink(self, proc, args, call):
        if self._rel(proc, AT_FDCWD, args[1]) is not None:
            raise Unsupported(f"{call.text}: symbolic links are not modelled")

    def on_symlinkat(self, proc, args, call):
        if self._rel(proc, args[1], args[2]) is not None:
            raise Unsupported(f"{call.text}: symbolic links are not modelled")

    def on_unlink(self, proc, args, call):
        self.on_unlinkat(proc, [AT_FDCWD, args[0], 0], call)

    def on_unlinkat(self, proc, args, call):
        rel = self._rel(proc, args[0], args[1])
        if rel is not None:
            self.history.unlink(rel, call.text, directory="AT_REMOVEDIR" in _flags(args[2]))

    def on_rmdir(self, proc, args, call):
        self.on_unlinkat(proc, [AT_FDCWD, args[0], "AT_REMOVEDIR"], call)

    def on_mkdir(self, proc, args, call):
        self.on_mkdirat(proc, [AT_FDCWD] + args, call)

    def on_mkdirat(self, proc, args, call):
        rel = self._rel(proc, args[0], args[1])
        if rel is not None:
            self.history.create(rel, call.text, directory=True)


def record(calls, root, before, cwd):
    """The History of root during the calls (of a run started in cwd); before is a
    copy of root as it was when the run started."""
    recorder = Recorder(root, before, cwd)
    for call in calls:
        recorder.add(call)
    return recorder.history
