#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is a small input that reaches one path of its reader: the fuzzers start from
these and from what earlier runs kept. Run it again after changing a seed here; the
files it writes are committed.
"""
import pathlib
import random
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent

# ---------------------------------------------------------------------------------
# The song-text coder, written out from its slot rules, for the decoder's seeds.

NO_PREFIX = 0x7FFF
PROBE_STEP = 101


def home_slot(prefix, suffix):
    return (((prefix << 5) & 0xFFFF) ^ suffix) & 0xFFF


class Table:
    def __init__(self):
        self.used = [False] * 4096
        self.prefix = [0x7FFF] * 4096
        self.suffix = [0x7FFF] * 4096
        self.next = [-1] * 4096
        self.count = 0
        for c in range(256):
            self.add(NO_PREFIX, c)

    def add(self, prefix, suffix):
        if self.count > 4095:
            return
        s = home_slot(prefix, suffix)
        if self.used[s]:
            last = s
            while self.next[last] != -1:
                last = self.next[last]
            s = (last + PROBE_STEP) & 0xFFF
            while self.used[s]:
                s = (s + 1) & 0xFFF
            self.next[last] = s
        self.used[s] = True
        self.prefix[s], self.suffix[s], self.next[s] = prefix, suffix, -1
        self.count += 1

    def lookup(self, prefix, suffix):
        h = home_slot(prefix, suffix)
        while h != -1:
            if self.prefix[h] == prefix and self.suffix[h] == suffix:
                return h
            h = self.next[h]
        return -1


def compress(text):
    if not text:
        return b""
    table = Table()
    codes = []
    w = table.lookup(NO_PREFIX, text[0])
    for a in text[1:]:
        c = table.lookup(w, a)
        if c == -1:
            table.add(w, a)
            codes.append(w)
            w = table.lookup(NO_PREFIX, a)
        else:
            w = c
    codes.append(w)
    out = bytearray()
    for i in range(0, len(codes), 2):
        c1 = codes[i]
        out.append(c1 >> 4)
        if i + 1 == len(codes):
            out.append((c1 & 0xF) << 4)
        else:
            c2 = codes[i + 1]
            out += bytes([((c1 & 0xF) << 4) | (c2 >> 8), c2 & 0xFF])
    return bytes(out)


# ---------------------------------------------------------------------------------
# The seeds

def song_text(seed, size):
    rng = random.Random(seed)
    chords = ["C", "G", "Am", "F", "Dm", "E7"]
    words = ["love", "road", "night", "home", "river", "light", "heart", "rain", "the", "and"]
    text = ""
    while len(text) < size:
        text += "       ".join(rng.choice(chords) for _ in range(4)) + "\r\n"
        text += " ".join(rng.choice(words) for _ in range(7)) + "\r\n"
    return text[:size].encode("cp437")


def texts():
    rng = random.Random(13)
    return {
        "empty": b"",
        "one-byte": b"a",
        "run": b"a" * 40,
        "song": song_text(1, 1500),
        "letters-and-bytes": bytes(rng.randrange(256) for _ in range(300)),
        # Enough distinct strings to fill the table: the coder's full-table path; with
        # more than 4096 bytes after that, the rest is coded in four parts; and the
        # longest text there is, eight input chunks.
        "fills-table": bytes(rng.randrange(256) for _ in range(6000)),
        "fills-table-long-rest": bytes(rng.randrange(256) for _ in range(12000)),
        "longest-song": song_text(2, 64000),
        "cp437": "Für Elise – ßΣΓα\r\n".encode("cp437", "replace") * 3,
    }


def lzw_decode_seeds():
    seeds = {name: compress(text) for name, text in texts().items() if len(text) < 2000}
    seeds["truncated"] = compress(b"la la la")[:-1]
    seeds["bad-padding"] = bytes([0xF8, 0x11])
    return seeds


def listing(*lines):
    return "".join(line + "\r\n" for line in lines)


def tablature_listing_seeds():
    header = "PKUNZIP  extractor\r\n\r\nSearching ZIP: $\\GROUP.ZIP\r\n"
    body = "\0!!%@marked line\r\n plain line\r\n\r\n" + "x" * 300 + "\r\nafter\x1a ignored"
    def seed(group, *lines):
        return (group + "\n" + header + listing(*lines) + body).encode("cp437", "replace")
    return {
        "group": seed("!THE_GROUP", "  Inflating: $\\b\\MY_WAY.CRD  ", "  Inflating: $\\b\\SONG.TAB  ",
                      " Extracting: $\\b\\SONG.CRD  ", "  Inflating: $\\b\\DEEP.btab  "),
        "duplicates": seed("!GROUP", "  Inflating: $\\b\\SONG.CRD  ", "  Inflating: $\\b\\SONG.TAB  ",
                           "  Inflating: $\\b\\SONG.chx  ", "  Inflating: $\\b\\SONG.PRO  "),
        "warnings": seed("!GROUP", "PKUNZIP: (W18) Warning! can't find *.num!", "  Inflating: $\\b\\A.CRD  "),
        "group-warning": seed("!Warning! can't find it", "  Inflating: $\\b\\A.CRD  "),
        "short-line-ends": seed("!G", "  Inflating: $\\b\\A.CRD  ", "  Inflating: $\\b\\", "  Inflating: $\\b\\B.CRD  "),
        "no-header": ("!G\n" + listing("  Inflating: $\\b\\A.CRD  ")).encode(),
        "paths": seed("!G", "  Inflating: $\\b\\..\\..\\SONG.CRD  ", "  Inflating: $\\b\\../song.tab  ",
                      "  Inflating: $\\b\\\\SONG.CRD  ", "  Inflating: $\\b\\SONG.x\\..\\..  "),
    }


def keyboard_seeds():
    return {
        "answers": b"yy\r\n",
        "cursor-keys": b"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
        "function-keys": b"\x1bOP\x1bOQ\x1b[15~\x1b[24~\x1b[[A\x1b[[E",
        "modifiers": b"\x1b[1;5C\x1b[3;2~",
        "no-key": b"\x1b[?1;2c\x1b[200~text\x1b[201~",
        "cut-off": b"\x1b[1;5",
        "lone-escape": b"\x1b\x1b y",
        "utf8": "é ü ß ■ y".encode(),
        "controls": bytes(range(0, 0x20)) + b"\x7f",
    }


def member_name_seeds():
    """One run's stored names each, NUL between them; the first byte tells UTF-8."""
    runs = {
        "plain": (0, ["SONG.CRD", "song.tab", "DEEP.btab"]),
        "paths": (0, ["..\\..\\x.crd", "dir/sub/y.tab", "/abs/z.pro", "dir/", ".", ".."]),
        "specials": (0, [".hidden", "a:b*c?<d>|e\".crd", " blank name .crd", "tab\there.pro"]),
        "utf8": (1, ["dir/sub/été.tab", "\u2603 snow.crd", "bad \udcff utf8"]),
        "same-names": (0, ["live/SONG.CRD", "studio/SONG.CRD", "song.crd", "SONG(2).CRD", "SONG", "song"]),
    }
    seeds = {}
    for name, (utf8, names) in runs.items():
        raw = b"\0".join(n.encode("utf-8", "surrogateescape") if utf8 else n.encode("latin-1") for n in names)
        seeds[name] = bytes([utf8]) + raw
    return seeds


def chorixdb_seeds():
    """One partition each: version pick, partition pick, three 16-bit sizes, the index,
    album and songs files, then the data file."""
    def rec(size, name, offset=None):
        body = bytes([len(name)]) + name + bytes(size - 1 - len(name))
        if offset is not None:
            body = body[:71] + struct.pack("<I", offset) + body[75:]
        return body

    def seed(version, partition, texts, compressed):
        index = rec(37, b"THE BAND") + rec(37, b"other group")
        album = rec(79, b"first album")
        songs, data = b"", b""
        for i, text in enumerate(texts):
            payload = compress(text) if compressed else text
            songs += rec(83, b"song %d" % i, len(data))
            data += struct.pack("<I", len(payload)) + payload
        sizes = struct.pack("<HHH", len(index), len(album), len(songs))
        return bytes([version, partition]) + sizes + index + album + songs + data

    texts = [song_text(3, 400), b"", "Fu\u00df \u00e9t\u00e9\r\n".encode("cp437")]
    return {
        "beta": seed(0, 1, texts, False),
        "v1.3": seed(5, 20, texts, True),
        "v1.0-one-song": seed(2, 0, texts[:1], True),
        "unknown-version": seed(6, 26, texts[:1], False),
    }


def main():
    corpora = {
        "lzw_coder": texts(),
        "lzw_decode": lzw_decode_seeds(),
        "dos_text": {
            "crlf": b"first\r\nsecond\r\n",
            "unix": b"one\ntwo\n\nthree",
            "cr-lf-alone": b"a\rb\nc\n\r\nd",
            "long-line": b"y" * 300 + b"\r\nnext\r\n",
            "ctrl-z": b"before\r\n\x1aafter\r\n",
            "empty-lines": b"\r\n\r\n\r",
            "buffer-edge": b"z" * 4095 + b"\r\n" + b"w" * 10,
        },
        "fix_case": {
            "basic": b"\x00  the BLUE band  ",
            "roman": b"\x01SYMPHONY NO. IX",
            "delimiters": b"\x01rock*n*roll live:in concert",
            "roman-apostrophe": b"\x01iv's 2ii dj vix",
            "blanks": b"\x00   ",
            "cp437": b"\x01\x8eRGER \x84ber",
        },
        "keyboard": keyboard_seeds(),
        "member_name": member_name_seeds(),
        "tablature_listing": tablature_listing_seeds(),
        "chorixdb": chorixdb_seeds(),
        "song_formats": {
            "chords-over-lyrics": b"\x04Song" + b"G       C\r\nHello my world\r\n\r\nAm  F\r\nla la\r\n",
            "labels-and-tabs": b"\x00"
            + b"Verse 1:\nG  D/F#  Em7\nla la la\n\n[Chorus]\n| C  x2\nyeah\n\n   G\ne|--3--|\n\nB|--0--|\n",
            "markup-in-lyrics": b"\x05{t}[x]" + b"C\t\tF\rwe're #1 [live] {x}\r(Bridge)\rN.C.\r",
            "cp437": b"\x02\xe1\x82" + b"Dm7b5\r\nStra\xe1e caf\x82\r\n\x01\x7f\r\n",
        },
    }
    for target, seeds in corpora.items():
        directory = HERE / "corpus" / target
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)
    print("seeds written:", ", ".join(f"{t} {len(s)}" for t, s in corpora.items()))


if __name__ == "__main__":
    main()
