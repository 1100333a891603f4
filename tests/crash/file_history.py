"""The history of one directory tree during a traced run, as a file system sees it:
the tree before the run, the name changes in the order issued (create, rename, link,
unlink, mkdir, rmdir), each file's data changes (writes with their offsets and bytes,
truncations) and the flushes (fsync and fdatasync of files and of directories, sync),
all on one timeline.

Files are followed as inodes: a descriptor names the inode it was opened on, so a write
through it after a rename, or to a file that is only linked elsewhere now, lands on the
right file. Calls outside the tree are passed over. A call this model does not know how
to follow (a shared writable mapping, a copy between descriptors) stops the recording
rather than be guessed at.
"""
import os
from dataclasses import dataclass, field


class Unsupported(Exception):
    pass


@dataclass
class Inode:
    kind: str                  # "file" or "dir"
    initial: bytes = b""       # a file's bytes before the run
    ops: list = field(default_factory=list)  # ("write", offset, bytes) / ("truncate", size)

    def content(self, n, cache):
        """The bytes after the first n data changes (cache: (self id, n) -> bytes)."""
        key = (id(self), n)
        if key in cache:
            return cache[key]
        start = max((k for k in range(n + 1) if (id(self), k) in cache), default=None)
        data = bytearray(cache[(id(self), start)] if start is not None else self.initial)
        for op in self.ops[(start or 0):n]:
            if op[0] == "write":
                _, offset, data_bytes = op
                if len(data) < offset:
                    data.extend(bytes(offset - len(data)))
                data[offset:offset + len(data_bytes)] = data_bytes
            else:
                size = op[1]
                del data[size:]
                data.extend(bytes(max(0, size - len(data))))
        cache[key] = bytes(data)
        return cache[key]


@dataclass
class NameOp:
    kind: str        # create, mkdir, link, unlink, rmdir, rename, exchange
    dirs: tuple      # the directories it changes
    args: tuple
    text: str        # as a person reads it: "rename DATA/data.$$$ -> DATA/data.@"

    def apply(self, tree):
        """Applies the change to tree (directory inode -> {name: inode}) in place."""
        if self.kind in ("create", "mkdir", "link"):
            d, name, ino = self.args
            tree[d][name] = ino
            if self.kind == "mkdir":
                tree[ino] = {}
        elif self.kind in ("unlink", "rmdir"):
            d, name = self.args
            tree[d].pop(name, None)
        elif self.kind == "rename":
            sd, sname, dd, dname = self.args
            ino = tree[sd].pop(sname)
            tree[dd][dname] = ino
        else:  # exchange
            sd, sname, dd, dname = self.args
            tree[sd][sname], tree[dd][dname] = tree[dd][dname], tree[sd][sname]


class History:
    """Built call by call from a trace of a run in `root` (the tree it records), whose
    tree before the run is that of `before` (a copy taken then)."""

    ROOT = 0

    def __init__(self, root, before):
        self.root = os.path.realpath(root)
        self.before = before
        self.inodes = {}
        self.initial_tree = {}
        self.name_ops = []
        self.timeline = []   # ("name", i) / ("data", inode) / ("fsync", inode) / ("sync",)
        self.labels = []     # the call behind each timeline entry
        self._live = None
        self._scan()

    # -- the tree before the run -------------------------------------------------
    def _scan(self):
        self.inodes[self.ROOT] = Inode("dir")
        self.initial_tree[self.ROOT] = {}
        stack = [(self.ROOT, self.before)]
        while stack:
            d, path = stack.pop()
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                ino = len(self.inodes)
                if os.path.isdir(full) and not os.path.islink(full):
                    self.inodes[ino] = Inode("dir")
                    self.initial_tree[ino] = {}
                    stack.append((ino, full))
                elif os.path.isfile(full) and not os.path.islink(full):
                    with open(full, "rb") as f:
                        self.inodes[ino] = Inode("file", f.read())
                else:
                    raise Unsupported(f"neither file nor directory: {full}")
                self.initial_tree[d][name] = ino
        self._live = {d: dict(names) for d, names in self.initial_tree.items()}

    # -- names -------------------------------------------------------------------
    def relative(self, path):
        """The path inside the tree of an absolute path, None when outside it."""
        path = os.path.normpath(path)
        if path == self.root:
            return ""
        if path.startswith(self.root + os.sep):
            return path[len(self.root) + 1:]
        return None

    def lookup(self, rel, parent=False):
        """(directory inode, last name, inode or None) of a path inside the tree."""
        parts = [p for p in rel.split(os.sep) if p]
        d = self.ROOT
        for p in parts[:-1]:
            d = self._live[d].get(p)
            if d is None or self.inodes[d].kind != "dir":
                raise Unsupported(f"a directory of {rel} is not in the model")
        if not parts:
            return None, "", self.ROOT
        return d, parts[-1], self._live[d].get(parts[-1])

    def _name_op(self, kind, dirs, args, text, label):
        op = NameOp(kind, dirs, args, text)
        op.apply(self._live)
        self.timeline.append(("name", len(self.name_ops)))
        self.labels.append(label)
        self.name_ops.append(op)

    def create(self, rel, label, directory=False):
        d, name, _ = self.lookup(rel)
        ino = len(self.inodes)
        self.inodes[ino] = Inode("dir" if directory else "file")
        self._name_op("mkdir" if directory else "create", (d,), (d, name, ino),
                      ("mkdir " if directory else "create ") + rel, label)
        return ino

    def link(self, old, new, label):
        _, _, ino = self.lookup(old)
        d, name, _ = self.lookup(new)
        self._name_op("link", (d,), (d, name, ino), f"link {old} -> {new}", label)

    def unlink(self, rel, label, directory=False):
        d, name, _ = self.lookup(rel)
        self._name_op("rmdir" if directory else "unlink", (d,), (d, name),
                      ("rmdir " if directory else "unlink ") + rel, label)

    def rename(self, old, new, label, exchange=False):
        sd, sname, ino = self.lookup(old)
        dd, dname, target = self.lookup(new)
        if ino == target:
            return  # a rename between links of one file changes nothing
        self._name_op("exchange" if exchange else "rename", (sd, dd), (sd, sname, dd, dname),
                      f"{'exchange' if exchange else 'rename'} {old} -> {new}", label)

    # -- data and flushes --------------------------------------------------------
    def data(self, ino, op, label):
        self.inodes[ino].ops.append(op)
        self.timeline.append(("data", ino))
        self.labels.append(label)

    def size(self, ino, cache):
        node = self.inodes[ino]
        return len(node.content(len(node.ops), cache))

    def fsync(self, ino, label):
        self.timeline.append(("fsync", ino))
        self.labels.append(label)

    def sync(self, label):
        self.timeline.append(("sync",))
        self.labels.append(label)

    # -- trees -------------------------------------------------------------------
    def tree_after(self, count):
        """The tree after the first `count` name changes."""
        tree = {d: dict(names) for d, names in self.initial_tree.items()}
        for op in self.name_ops[:count]:
            op.apply(tree)
        return tree

    def files(self, tree):
        """(path, inode) of every file reachable from the root, and every directory path."""
        files, dirs = [], []
        stack = [(self.ROOT, "")]
        while stack:
            d, prefix = stack.pop()
            for name, ino in sorted(tree.get(d, {}).items()):
                path = prefix + name
                if self.inodes[ino].kind == "dir":
                    dirs.append(path)
                    stack.append((ino, path + "/"))
                else:
                    files.append((path, ino))
        return sorted(files), sorted(dirs)
