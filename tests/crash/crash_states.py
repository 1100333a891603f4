"""Every state that a POSIX file system may hold after a power cut during a recorded
run (a file_history.History), without duplicates.

What a cut at crash point t (after the first t entries of the timeline) may keep:
- names: the name changes issued before t, in the order issued, as a prefix: at least
  every change issued before the last fsync of a directory it changes (and so every
  change before that one), at most all of them;
- data: for each file, its bytes up to its last fsync (or sync) before t, plus any
  prefix of its later changes. Files present before the run are on the disk.

Every prefix of every file at once is exponential across files, and every prefix of
every file under every name prefix is still far too many (millions of states for 27
partitions), so for each crash point:
- every name prefix, with no unsynced change kept anywhere, or all kept everywhere;
- the name prefixes "all issued" and "only the durable ones", with, for each file,
  each prefix of its unsynced changes while every other file keeps none, or all, of
  its own.

States are told apart by a hash of their tree (every directory path, every file path
with its bytes), kept as a sum of per-path hashes so that one file's choice moves the
sum in constant time.
"""
import hashlib
from dataclasses import dataclass

MASK = (1 << 128) - 1


def _h(*parts):
    digest = hashlib.blake2b(b"\0".join(parts), digest_size=16).digest()
    return int.from_bytes(digest, "little")


@dataclass(frozen=True)
class Point:
    """How a state arises: the crash point, the name prefix, and the data choice:
    base "none" or "all", and optionally one file (inode) that keeps `kept` of its
    changes instead."""
    t: int
    names: int
    base: str
    inode: object = None
    kept: int = 0


class StateSpace:
    def __init__(self, history):
        self.history = history
        self.cache = {}
        self._cid = {}
        self._z = {}
        self.trees = []      # per name prefix: (directories, files, inode -> paths, structure hash)
        for k in range(len(history.name_ops) + 1):
            files, dirs = history.files(history.tree_after(k))
            paths = {}
            for path, ino in files:
                paths.setdefault(ino, []).append(path)
            structure = sum(_h(b"dir", d.encode("utf-8", "surrogateescape")) for d in dirs) & MASK
            self.trees.append((dirs, files, paths, structure))

    def content(self, ino, n):
        return self.history.inodes[ino].content(n, self.cache)

    def z(self, path, ino, n):
        """The hash of a path holding the bytes of ino after n changes."""
        key = (path, ino, n)
        if key not in self._z:
            cid = self._cid.get((ino, n))
            if cid is None:
                cid = self._cid[(ino, n)] = hashlib.blake2b(self.content(ino, n), digest_size=16).digest()
            self._z[key] = _h(b"file", path.encode("utf-8", "surrogateescape"), cid)
        return self._z[key]

    def _sum(self, k, counts):
        _, files, _, structure = self.trees[k]
        return (structure + sum(self.z(path, ino, counts.get(ino, 0)) for path, ino in files)) & MASK

    def _move(self, k, ino, old, new):
        """What the sum of tree k changes by when ino keeps new instead of old changes."""
        paths = self.trees[k][2].get(ino, ())
        return sum(self.z(p, ino, new) - self.z(p, ino, old) for p in paths)

    def states(self):
        """Yields (hash, Point) for every choice at every crash point; the same hash may
        come many times."""
        h = self.history
        issued, synced = {}, {}          # inode -> changes issued / on the disk
        names, durable = 0, 0
        last_change = {}                 # directory -> 1 + last name change in it
        all_sum = [self._sum(k, {}) for k in range(len(self.trees))]
        none_sum = list(all_sum)
        for t in range(len(h.timeline) + 1):
            unsynced = [(ino, synced.get(ino, 0), n) for ino, n in issued.items() if n > synced.get(ino, 0)]
            for k in range(durable, names + 1):
                yield none_sum[k], Point(t, k, "none")
                yield all_sum[k], Point(t, k, "all")
                if durable < k < names:
                    continue
                reachable = self.trees[k][2]
                for ino, low, high in unsynced:
                    if ino not in reachable:
                        continue
                    for kept in range(low, high + 1):
                        yield (none_sum[k] + self._move(k, ino, low, kept)) & MASK, Point(t, k, "none", ino, kept)
                        yield (all_sum[k] + self._move(k, ino, high, kept)) & MASK, Point(t, k, "all", ino, kept)
            if t == len(h.timeline):
                break
            entry = h.timeline[t]
            if entry[0] == "name":
                names += 1
                for d in h.name_ops[entry[1]].dirs:
                    last_change[d] = names
            elif entry[0] == "data":
                ino = entry[1]
                old = issued.get(ino, 0)
                issued[ino] = old + 1
                for k in range(len(self.trees)):
                    all_sum[k] = (all_sum[k] + self._move(k, ino, old, old + 1)) & MASK
            elif entry[0] == "fsync" and h.inodes[entry[1]].kind == "dir":
                durable = max(durable, last_change.get(entry[1], 0))
            else:
                flushed = [entry[1]] if entry[0] == "fsync" else list(issued)
                for ino in flushed:
                    old, new = synced.get(ino, 0), issued.get(ino, 0)
                    synced[ino] = new
                    for k in range(len(self.trees)):
                        none_sum[k] = (none_sum[k] + self._move(k, ino, old, new)) & MASK
                if entry[0] == "sync":
                    durable = names

    def counts(self, point):
        """inode -> the changes it keeps in the state of point."""
        h = self.history
        issued, synced = {}, {}
        for entry in h.timeline[:point.t]:
            if entry[0] == "data":
                issued[entry[1]] = issued.get(entry[1], 0) + 1
            elif entry[0] == "fsync" and h.inodes[entry[1]].kind == "file":
                synced[entry[1]] = issued.get(entry[1], 0)
            elif entry[0] == "sync":
                synced = dict(issued)
        counts = dict(issued) if point.base == "all" else dict(synced)
        if point.inode is not None:
            counts[point.inode] = point.kept
        return counts, issued, synced

    def tree(self, point):
        """(directories, {path: bytes}) of the state of point."""
        dirs, files, _, _ = self.trees[point.names]
        counts, _, _ = self.counts(point)
        return dirs, {path: self.content(ino, counts.get(ino, 0)) for path, ino in files}
