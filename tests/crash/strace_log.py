"""Runs a program under strace and reads back its system calls: every call that can
change a file, name or directory, or move a file position, with its arguments decoded
(strings as bytes, numbers, flag sets, arrays of iovecs) and its result.

strace is independent of the program: whatever files and calls a version of it uses,
they are seen the same way. Write buffers are shown whole (-xx, a string limit above
any write), read buffers not at all (raw), so a log stays small.
"""
import re
import subprocess
from dataclasses import dataclass

TRACED = ("open,openat,openat2,creat,close,close_range,dup,dup2,dup3,fcntl,"
          "read,readv,pread64,preadv,preadv2,write,writev,pwrite64,pwritev,pwritev2,lseek,"
          "ftruncate,truncate,fallocate,fsync,fdatasync,sync,syncfs,msync,mmap,"
          "rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,"
          "mkdir,mkdirat,rmdir,chdir,fchdir,clone,clone3,fork,vfork,execve,"
          "copy_file_range,sendfile,splice")
RAW = "read,readv,pread64,preadv,preadv2"
STRING_LIMIT = 1 << 26


@dataclass
class Call:
    pid: int
    name: str
    args: list
    result: int  # -1 for a failed call
    text: str    # the line as strace wrote it, for reports


class Truncated(Exception):
    pass


def run_traced(argv, cwd, log_path, stdin=b"", timeout=120):
    """Runs argv under strace -f, writing the log to log_path; answers the
    CompletedProcess of the traced program (strace passes its status on)."""
    command = ["strace", "-f", "-qq", "-xx", "-s", str(STRING_LIMIT), "-o", str(log_path),
               "-e", "trace=" + TRACED, "-e", "raw=" + RAW, "--"] + list(argv)
    return subprocess.run(command, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


_TOKEN = re.compile(rb'\s*(?:(")|(\[)|(\])|(\{)|(\})|(,)|(=)|(/\*.*?\*/)|([^\s,=\[\]{}"]+))', re.S)
_HEX = re.compile(rb"\\x([0-9a-f]{2})")


def _string(text, at):
    """The bytes of the quoted string that starts after the quote at `at`, and the
    position behind it. With -xx every byte is a \\xHH escape."""
    end = text.index(b'"', at)
    raw = text[at:end]
    value = bytes(int(h, 16) for h in _HEX.findall(raw))
    if len(value) * 4 != len(raw):
        raise ValueError(f"unexpected string form: {raw[:40]!r}")
    at = end + 1
    if text[at:at + 3] == b"...":
        raise Truncated("a string was cut by strace")
    return value, at


def _sequence(text, at, closing):
    """The items of an argument list, array or struct up to `closing` (None: the end of
    text): (plain items, named fields, position behind it). Every item goes into the
    list, a named one into the fields too."""
    items, fields = [], {}
    while True:
        m = _TOKEN.match(text, at)
        if not m or not m.group(0).strip():
            if closing is None:
                return items, fields, len(text)
            raise ValueError(f"unclosed {closing!r} in {text[:60]!r}")
        if (closing == b"]" and m.group(3)) or (closing == b"}" and m.group(5)):
            return items, fields, m.end()
        if m.group(6) or m.group(8):  # a comma or a comment
            at = m.end()
            continue
        item, at = _value(text, at)
        m = _TOKEN.match(text, at)
        if m and m.group(7):  # name=value
            value, at = _value(text, m.end())
            fields[item] = value
            item = value
        items.append(item)


def _value(text, at):
    """One argument: a string (bytes), a number, a name or flag set (str), an array
    (list) or a struct (dict of its named fields). Answers (value, position behind)."""
    m = _TOKEN.match(text, at)
    if not m:
        raise ValueError(f"cannot read {text[at:at + 40]!r}")
    at = m.end()
    if m.group(1):
        return _string(text, at)
    if m.group(2):
        items, _, at = _sequence(text, at, b"]")
        return items, at
    if m.group(4):
        _, fields, at = _sequence(text, at, b"}")
        return fields, at
    word = m.group(9).decode()
    try:
        return int(word, 0), at
    except ValueError:
        return word, at


_LINE = re.compile(rb"^(\d+) +([a-z0-9_]+)\((.*)\) += (-?\d+|0x[0-9a-f]+|\?)(?: ([A-Z0-9_]+).*)?$", re.S)
_UNFINISHED = re.compile(rb"^(\d+) +(.*) <unfinished \.\.\.>$", re.S)
_RESUMED = re.compile(rb"^(\d+) +<\.\.\. [a-z0-9_]+ resumed>(.*)$", re.S)


def readable(line, limit=48):
    """A log line with its strings shown as text (bytes outside printable ASCII as
    \\xHH), each cut to limit characters, for reports."""
    def show(m):
        value, _ = _string(m.group(0).encode("latin-1"), 1)
        text = "".join(chr(b) if 32 <= b < 127 and b != 92 else f"\\x{b:02x}" for b in value)
        return '"' + (text[:limit] + "..." if len(text) > limit else text) + '"'
    return re.sub(r'"(?:\\x[0-9a-f]{2})*"', show, line)


def read_log(log_path):
    """The calls of a log in the order strace saw them end."""
    pending = {}
    calls = []
    with open(log_path, "rb") as f:
        for line in f:
            line = line.rstrip(b"\n")
            m = _UNFINISHED.match(line)
            if m:
                pending[m.group(1)] = m.group(2)
                continue
            m = _RESUMED.match(line)
            if m:
                line = m.group(1) + b" " + pending.pop(m.group(1)) + m.group(2)
            m = _LINE.match(line)
            if not m:
                continue  # signals, exits
            pid, name, args, result = m.group(1), m.group(2).decode(), m.group(3), m.group(4)
            value = -1 if result == b"?" else int(result, 0)
            calls.append(Call(int(pid), name, _sequence(args, 0, None)[0], value, line.decode("latin-1")))
    return calls
