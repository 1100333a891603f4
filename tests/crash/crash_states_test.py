#!/usr/bin/env python3
"""The power-cut model on small real programs, traced with strace: which states it
offers after the classic ways of replacing a file, so that the explorer's "no bad
state" means something.

- a careful replace (new file, fsync, rename over, fsync of the directory) never
  shows the name empty or half written, and after the directory's fsync only the new
  bytes;
- a careless one (no fsync) can show the name empty: the rename kept, the data not;
- unsynced overwrites in place give each prefix of the writes, none and all included;
- name changes stay in order: a later name never without an earlier one;
- writes through a descriptor land on the file it was opened on, whatever its name
  is by then (every name of it shows the same bytes), and the model replayed to its
  end is the real result.

  python3 tests/crash/crash_states_test.py
"""
import os
import pathlib
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import chorix_runs as cr  # noqa: E402
import crash_states  # noqa: E402
import recorder  # noqa: E402
import strace_log  # noqa: E402


def states_of(program, files):
    """Every state the model offers for a Python program run in a directory holding
    files, as (directories, files) pairs; and the directory's real end."""
    with tempfile.TemporaryDirectory() as tmp:
        before, run = os.path.join(tmp, "before"), os.path.join(tmp, "run")
        cr.write_tree(before, [], files)
        cr.write_tree(run, [], files)
        ran = strace_log.run_traced([sys.executable, "-c", textwrap.dedent(program)], run,
                                    os.path.join(tmp, "log"))
        assert ran.returncode == 0, ran.stderr
        history = recorder.record(strace_log.read_log(os.path.join(tmp, "log")), run, before, run)
        space = crash_states.StateSpace(history)
        seen = {}
        for key, point in space.states():
            seen.setdefault(key, point)
        end = crash_states.Point(len(space.history.timeline), len(space.history.name_ops), "all")
        return [space.tree(p)[1] for p in seen.values()], space.tree(end)[1], cr.tree(run)[1]


REPLACE = """
    import os
    fd = os.open("new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"new bytes, part one; ")
    os.write(fd, b"part two")
    {sync_file}
    os.close(fd)
    os.rename("new", "target")
    {sync_dir}
"""
SYNC_FILE = "os.fsync(fd)"
SYNC_DIR = "d = os.open('.', os.O_RDONLY); os.fsync(d); os.close(d)"


class PowerCutModel(unittest.TestCase):
    def test_careful_replace_shows_old_or_new_whole(self):
        states, _, _ = states_of(REPLACE.format(sync_file=SYNC_FILE, sync_dir=SYNC_DIR), {"target": b"old"})
        targets = {s.get("target") for s in states}
        self.assertEqual(targets, {b"old", b"new bytes, part one; part two"})

    def test_careful_replace_is_final_after_the_directory_fsync(self):
        # A durable write to a file that was there before tells the later crash points:
        # a name change would not (later names come with earlier ones anyway).
        mark = "\n    m = os.open('mark', os.O_WRONLY); os.write(m, b'done'); os.fsync(m)\n"
        program = REPLACE.format(sync_file=SYNC_FILE, sync_dir=SYNC_DIR) + mark
        states, _, _ = states_of(program, {"target": b"old", "mark": b""})
        after = [s for s in states if s["mark"] == b"done"]
        self.assertTrue(after)
        self.assertEqual({s["target"] for s in after}, {b"new bytes, part one; part two"})

    def test_careless_replace_can_leave_the_name_empty(self):
        states, _, _ = states_of(REPLACE.format(sync_file="", sync_dir=""), {"target": b"old"})
        targets = {s.get("target") for s in states}
        self.assertIn(b"", targets)
        self.assertIn(b"new bytes, part one; ", targets)  # a prefix of the writes
        self.assertIn(b"old", targets)

    def test_unsynced_overwrites_give_each_prefix(self):
        program = """
            import os
            fd = os.open("f", os.O_RDWR)
            os.pwrite(fd, b"AA", 0)
            os.pwrite(fd, b"BB", 2)
            os.ftruncate(fd, 3)
        """
        states, _, _ = states_of(program, {"f": b"xxxxx"})
        self.assertEqual({s["f"] for s in states}, {b"xxxxx", b"AAxxx", b"AABBx", b"AAB"})

    def test_names_stay_in_order(self):
        program = """
            import os
            for name in ("a", "b", "c"):
                open(name, "wb").close()
            os.unlink("a")
        """
        states, _, _ = states_of(program, {})
        names = {tuple(sorted(s)) for s in states}
        self.assertEqual(names, {(), ("a",), ("a", "b"), ("a", "b", "c"), ("b", "c")})

    def test_writes_follow_the_inode_through_renames_and_links(self):
        program = """
            import os
            fd = os.open("one", os.O_RDWR | os.O_CREAT, 0o644)
            os.write(fd, b"first ")
            os.rename("one", "two")
            os.link("two", "three")
            os.unlink("two")
            os.write(fd, b"second")
            os.fsync(fd)
        """
        states, end, real = states_of(program, {})
        self.assertEqual(end, real)
        self.assertEqual(end, {"three": b"first second"})
        for s in states:  # whichever names of the one file a state keeps, they share its bytes
            self.assertLessEqual(len(set(s.values())), 1, s)
        self.assertIn({"two": b"first ", "three": b"first "}, states)


if __name__ == "__main__":
    unittest.main()
