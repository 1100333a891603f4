#!/usr/bin/env bash
# Sets up (packages, build), then runs both programs on the bundled samples in
# examples/out/: tabimprt converts the sample OLGA archive into C_SAMPLE.ZIP, and
# upgrade brings the sample beta database to version 1.3. On a terminal the programs
# draw their 80x25 screen and upgrade waits for your keys (answer Y twice, then press
# a key after each step); otherwise the answers are given for you.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bin=$PWD/build/bin
out=$PWD/examples/out
rm -rf "$out"
mkdir -p "$out/import" "$out/chorix"

export PATH="$bin:$PATH" COMSPEC="$bin/doscmd"
"$bin/make_sample_olga" "$out/import/SAMPLE.ZIP"
(cd "$out/import" && tabimprt sample)
echo
echo "== The import archive examples/out/import/C_SAMPLE.ZIP =="
unzip -l "$out/import/C_SAMPLE.ZIP"
first=$(unzip -Z1 "$out/import/C_SAMPLE.ZIP" | head -n 1)
unzip -p "$out/import/C_SAMPLE.ZIP" "$first" > "$out/import/group.zip"
entry=$(unzip -Z1 "$out/import/group.zip" | head -n 1)
echo "== $first, entry $entry =="
unzip -p "$out/import/group.zip" "$entry" | head -n 12 | tr -d '\r'
rm "$out/import/group.zip"

"$bin/make_sample_database" "$out/chorix"
echo
echo "== Upgrading the sample database in examples/out/chorix =="
if [ -t 0 ]; then
  (cd "$out/chorix" && upgrade)
else
  (cd "$out/chorix" && printf 'yy    ' | upgrade)
fi
echo
echo "== examples/out/chorix/version now holds: $(tr -d '\r' < "$out/chorix/version")"
