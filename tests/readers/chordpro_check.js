// node chordpro_check.js CHO_DIR TXT_DIR
//
// Reads every song of a ChordPro export (CHO_DIR, with its songs.jsonl) with
// chordsheetjs's ChordProParser and writes each back as chords over lyrics: a line of
// chord names at the columns where the parser placed them, the lyric line below. That
// must give the text export of the same database (TXT_DIR) line for line, tabs expanded
// to 8 columns, trailing blanks and blank lines aside, braces as parentheses (ChordPro
// has no escape for them); a comment stands for a label line as written or in brackets.
// Prints one line per mismatch and a count; exits 1 on any.
'use strict';
const fs = require('fs');
const path = require('path');
const { ChordProParser, ChordLyricsPair, Literal, Tag } = require('chordsheetjs');

const [choDir, txtDir] = process.argv.slice(2);
if (!choDir || !txtDir) {
  console.error('usage: node chordpro_check.js CHO_DIR TXT_DIR');
  process.exit(2);
}

const width = (s) => [...s].length;

function expandTabs(line) {
  let out = '';
  for (const c of line) out += c === '\t' ? ' '.repeat(8 - (width(out) % 8)) : c;
  return out;
}

// The text export as the lines to expect: non-blank, tabs expanded, trailing blanks gone.
function expectedLines(text) {
  return text
    .split(/\r\n|\n|\r/)
    .map((l) => expandTabs(l).replace(/\{/g, '(').replace(/\}/g, ')').trimEnd())
    .filter((l) => l !== '');
}

// The parsed song as chords over lyrics: { text, comment } per non-blank line.
function renderedLines(song) {
  const lines = [];
  const push = (text, comment = false) => {
    text = text.trimEnd();
    if (text !== '') lines.push({ text, comment });
  };
  let chords = 0;
  for (const line of song.lines) {
    let chordLine = '';
    let lyrics = '';
    let hasChord = false;
    for (const item of line.items) {
      if (item instanceof Tag) {
        if (item.name === 'comment') push(item.value, true);
      } else if (item instanceof Literal) {
        push(item.string);
      } else if (item instanceof ChordLyricsPair) {
        if (item.chords) {
          const column = width(lyrics);
          if (width(chordLine) > column) return { error: `chords overlap at column ${column}` };
          chordLine += ' '.repeat(column - width(chordLine)) + item.chords;
          hasChord = true;
          ++chords;
        }
        lyrics += item.lyrics || '';
      }
    }
    if (hasChord) push(chordLine);
    push(lyrics);
  }
  return { lines, chords };
}

function matches(expected, got) {
  if (!got.comment) return expected === got.text;
  const label = expected.trim();
  return label === got.text || label === `[${got.text}]` || label === `[${got.text}]:`;
}

let files = 0;
let chords = 0;
let failures = 0;
const fail = (file, message) => {
  ++failures;
  console.log(`${file}: ${message}`);
};
const index = fs.readFileSync(path.join(choDir, 'songs.jsonl'), 'utf8').split('\n').filter(Boolean);
for (const entry of index.map((l) => JSON.parse(l))) {
  if (entry.file === null) continue;
  ++files;
  const song = new ChordProParser().parse(fs.readFileSync(path.join(choDir, entry.file), 'utf8'));
  // Blanks around a directive's argument are not its own.
  const title = (entry.title.trim() === '' ? `${entry.partition}:${entry.record}` : entry.title)
    .replace(/[{[]/g, '(')
    .replace(/[}\]]/g, ')')
    .trim();
  if (song.title.trim() !== title) fail(entry.file, `title ${JSON.stringify(song.title)}, not ${JSON.stringify(title)}`);
  const want = expectedLines(fs.readFileSync(path.join(txtDir, entry.file.replace(/\.cho$/, '.txt')), 'utf8'));
  const got = renderedLines(song);
  if (got.error) {
    fail(entry.file, got.error);
    continue;
  }
  chords += got.chords;
  const n = Math.max(want.length, got.lines.length);
  for (let i = 0; i < n; ++i) {
    if (i >= want.length || i >= got.lines.length || !matches(want[i], got.lines[i])) {
      const seen = got.lines[i] && got.lines[i].text;
      fail(entry.file, `line ${i + 1}: ${JSON.stringify(seen)}, not ${JSON.stringify(want[i])}`);
      break;
    }
  }
}
console.log(`chordsheetjs read ${files} files, ${chords} chords; ${failures} mismatches`);
process.exit(failures || files === 0 ? 1 : 0);
