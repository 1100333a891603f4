#!/usr/bin/env bash
# Prints the number of the CPU that was idlest over half a second, for pinning a
# benchmark on a shared machine where other runs may hold some cores busy.
set -euo pipefail
sample() { awk '/^cpu[0-9]/ { busy = 0; for (i = 2; i <= NF; i++) if (i != 5 && i != 6) busy += $i; print substr($1, 4), busy }' /proc/stat; }
first=$(sample)
sleep 0.5
second=$(sample)
join <(sort -k1,1 <<<"$first") <(sort -k1,1 <<<"$second") | sort -k1,1n | awk '{ d = $3 - $2; if (best == "" || d < least) { best = $1; least = d } } END { print best }'
