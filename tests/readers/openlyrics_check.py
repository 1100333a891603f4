"""python3 openlyrics_check.py XML_DIR TXT_DIR

Reads every song of an OpenLyrics export (XML_DIR, with its songs.jsonl) with Python's
own XML parser and writes each back as chords over lyrics: every <chord> at the column
where it stands in its line, every inline <comment> (a bar or repeat mark) too. That
must give the text export of the same database (TXT_DIR) line for line, tabs expanded
to 8 columns, trailing blanks and blank lines aside: the lyrics unchanged, each chord
at the column of a chord name with its root and bass note, each mark at its column, and
a verse's leading comment standing for its label line. Prints one line per mismatch
and a count; exits 1 on any.
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://openlyrics.info/namespace/2009/song}"
NOTE = re.compile(r"[A-G][#b]?")
BASS = re.compile(r"/([A-G][#b]?)$")


def expected_lines(text):
    lines = [line.expandtabs(8).rstrip(" ") for line in re.split(r"\r\n|\n|\r", text)]
    return [line for line in lines if line.strip()]


def tokens(line):
    return [(m.start(), m.group()) for m in re.finditer(r"\S+", line)]


def verse_lines(lines_el):
    """The <lines> element as [(text, [(column, kind, value, bass)])], one per <br/>."""
    out = [["", []]]
    if lines_el.text:
        out[-1][0] += lines_el.text
    for child in lines_el:
        line = out[-1]
        if child.tag == NS + "chord":
            line[1].append((len(line[0]), "chord", child.get("root"), child.get("bass")))
        elif child.tag == NS + "comment":
            line[1].append((len(line[0]), "comment", child.text, None))
        elif child.tag == NS + "br":
            out.append(["", []])
        else:
            raise ValueError("unexpected element " + child.tag)
        if child.tail:
            out[-1][0] += child.tail
    return out


def is_label(line, comment):
    label = line.strip()
    return label in (comment, "[" + comment + "]", "[" + comment + "]:")


def chord_matches(token, kind, value, bass):
    if kind == "comment":
        return token == value
    note = NOTE.match(token)
    found = BASS.search(token)
    return note is not None and note.group() == value and (found.group(1) if found else None) == bass


def check_song(document, want):
    """None when the document gives the lines of want, else what differs."""
    at = 0
    for verse in document.iter(NS + "verse"):
        for number, lines_el in enumerate(verse.findall(NS + "lines")):
            for index, (text, marks) in enumerate(verse_lines(lines_el)):
                # A verse's leading comment is its label when the text has the label there.
                if number == 0 and index == 0 and marks and marks[0][:2] == (0, "comment"):
                    if at < len(want) and is_label(want[at], marks[0][2]):
                        at += 1
                        marks = marks[1:]
                if marks:
                    if at >= len(want):
                        return "a chord line past the end of the text"
                    expected = tokens(want[at])
                    if len(expected) != len(marks) or not all(
                        column == c and chord_matches(token, kind, value, bass)
                        for (column, token), (c, kind, value, bass) in zip(expected, marks)
                    ):
                        return f"line {at + 1}: chords {marks}, not {want[at]!r}"
                    at += 1
                lyrics = text.rstrip(" ")
                if lyrics.strip():
                    if at >= len(want) or want[at] != lyrics:
                        return f"line {at + 1}: {lyrics!r}, not {want[at] if at < len(want) else None!r}"
                    at += 1
    return None if at == len(want) else f"line {at + 1}: {want[at]!r} missing"


def main():
    xml_dir, txt_dir = sys.argv[1:3]
    files = chords = failures = 0
    with open(os.path.join(xml_dir, "songs.jsonl"), encoding="utf-8") as index:
        entries = [json.loads(line) for line in index]
    for entry in entries:
        if entry["file"] is None:
            continue
        files += 1
        document = ET.parse(os.path.join(xml_dir, entry["file"])).getroot()
        title = document.find(f"{NS}properties/{NS}titles/{NS}title").text
        wanted_title = entry["title"] if entry["title"].strip(" ") else f"{entry['partition']}:{entry['record']}"
        problem = None if title == wanted_title else f"title {title!r}, not {wanted_title!r}"
        with open(os.path.join(txt_dir, entry["file"][:-4] + ".txt"), encoding="utf-8", newline="") as text:
            problem = problem or check_song(document, expected_lines(text.read()))
        chords += sum(1 for _ in document.iter(NS + "chord"))
        if problem:
            failures += 1
            print(f"{entry['file']}: {problem}")
    print(f"ElementTree read {files} files, {chords} chords; {failures} mismatches")
    sys.exit(1 if failures or files == 0 else 0)


main()
