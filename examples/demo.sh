#!/usr/bin/env bash
# Sets up (packages, build), then runs both programs on the bundled samples in
# examples/out/: tabimprt converts the sample OLGA archive SAMPLE.ZIP into an import
# archive, and upgrade brings the sample beta database to version 1.3. On a terminal
# the programs draw their 80x25 screen and upgrade waits for your keys (answer Y twice,
# then press a key after each step); otherwise the answers are given for you and the
# final screens are printed from the screen logs.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the demo runs: the five programs and the sample makers, not the tests.
bash scripts/setup.sh tabimprt upgrade doscmd pkunzip pkzip make_sample_olga make_sample_database
bin=$PWD/build/bin
out=$PWD/examples/out
rm -rf "$out"
mkdir -p "$out/import" "$out/chorix"
# The archivers along PATH; without COMSPEC tabimprt runs the doscmd beside itself.
export PATH="$bin:$PATH"
unset COMSPEC

last_screen() {  # the final snapshot of a screen log
  awk '/^@@ /{n=0; delete s; next} {s[++n]=$0} END{for(i=1;i<=n;i++) print s[i]}' "$1" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

"$bin/make_sample_olga" "$out/import/SAMPLE.ZIP"
(cd "$out/import" && CHORIX_SCREEN_LOG="$out/tabimprt.log" tabimprt sample)
[ -t 1 ] || last_screen "$out/tabimprt.log"
echo
# DOS names ignore case: the program writes the archive as its command named it.
result=$(cd "$out/import" && ls | grep -i '^c_sample\.zip$')
echo "== The import archive examples/out/import/$result =="
unzip -l "$out/import/$result"
first=$(unzip -Z1 "$out/import/$result" | sed -n 1p)
unzip -p "$out/import/$result" "$first" > "$out/group.zip"
entry=$(unzip -Z1 "$out/group.zip" | sed -n 1p)
echo "== $first, entry $entry =="
unzip -p "$out/group.zip" "$entry" | sed -n 1,12p | tr -d '\r'
rm "$out/group.zip"

"$bin/make_sample_database" "$out/chorix"
echo
echo "== Upgrading the sample database in examples/out/chorix =="
if [ -t 0 ] && [ -t 1 ]; then
  (cd "$out/chorix" && upgrade)
else
  (cd "$out/chorix" && printf 'yy    ' | CHORIX_SCREEN_LOG="$out/upgrade.log" upgrade >/dev/null)
  last_screen "$out/upgrade.log"
fi
echo
echo "== examples/out/chorix/version now holds: $(tr -d '\r' < "$out/chorix/version")"
