#!/usr/bin/env bash
# check_exports.sh BIN_DIR DB_DIR
# check_exports.sh BIN_DIR --sample [MAKE_SAMPLE_DATABASE_OPTION...]
#
# Exports the database in DB_DIR (or one that BIN_DIR/make_sample_database makes) in all
# three formats with BIN_DIR/chorixdb and has each song format read by independent
# readers: every .xml validated against the OpenLyrics 0.9 schema by xmllint and read by
# Python's XML parser (openlyrics_check.py: every chord and mark at its column of the
# text export's lines, the lyrics unchanged); every .cho read by chordsheetjs
# (chordpro_check.js: the chords at the same columns of the same lyric lines as in the
# text export, the lyrics unchanged) and by chordii without a warning. chordii warns of every chord name that
# its own table of fingerings lacks ("Ebm7b5", "x2"); that says nothing of the file, so
# that warning alone is let pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 db=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$db" = --sample ]; then
  db=$work/db
  "$bin/make_sample_database" "$db" "$@"
fi

for format in text chordpro openlyrics; do
  status=0
  "$bin/chorixdb" export --format "$format" "$work/$format" "$db" || status=$?
  if [ "$status" -ne 0 ]; then echo "export --format $format ended with $status" >&2; exit 1; fi
done
count() { find "$work/$1" -name "*.$2" | wc -l; }
songs=$(grep -c '"file":"' "$work/text/songs.jsonl" || true)
for pair in "chordpro cho" "openlyrics xml"; do
  set -- $pair
  if [ "$(count "$1" "$2")" -ne "$songs" ]; then echo "$1: $(count "$1" "$2") files for $songs songs" >&2; exit 1; fi
done

find "$work/openlyrics" -name '*.xml' -print0 |
  xargs -0 xmllint --noout --relaxng "$here/openlyrics/openlyrics-0.9.rng" 2>"$work/xmllint.log" ||
  { grep -v ' validates$' "$work/xmllint.log" | sed -n '1,20p' >&2; exit 1; }
echo "xmllint: $songs OpenLyrics files valid"
python3 "$here/openlyrics_check.py" "$work/openlyrics" "$work/text"

# chordsheetjs comes from the npm registry (scripts/setup.sh); without it the rest is
# still checked and the script ends with 77, which ctest shows as skipped.
skipped=0
if [ -d "$here/node_modules/chordsheetjs" ]; then
  (cd "$here" && node chordpro_check.js "$work/chordpro" "$work/text")
else
  echo "chordsheetjs is not installed (scripts/setup.sh installs it from the npm registry): its check is skipped"
  skipped=77
fi

# chordii's messages: "WARNING: ..." then "in file ..., line N" and a blank line.
find "$work/chordpro" -name '*.cho' -print0 |
  xargs -0 chordii -o /dev/null 2>"$work/chordii.log" >/dev/null || { echo "chordii failed" >&2; cat "$work/chordii.log" >&2; exit 1; }
allowed=(-e "^WARNING: chord '.*' has never been defined$" -e '^ *in file ".*", line [0-9]*$' -e '^$')
if grep -v "${allowed[@]}" "$work/chordii.log" >"$work/chordii.other"; then
  echo "chordii warned:" >&2
  sed -n '1,20p' "$work/chordii.other" >&2
  exit 1
fi
echo "chordii: $songs ChordPro files read, $(grep -c 'has never been defined' "$work/chordii.log" || true) chords it has no fingering for"
exit "$skipped"
