#!/usr/bin/env bash
# Reaction time of the program on a real pseudo-terminal: from the moment kront-emu wrote the
# last byte of an answer (NAK to ENQ, or a reply frame) to the moment the program's next bytes
# arrived (a line frame, or ACK and ENQ). Prints the median and the 99th percentile over a
# print job of LINES lines (default 500). Needs a build in build/ (scripts/test makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
lines="${1:-500}"
bin=build/bin
work=$(mktemp -d)
trap 'kill $emu 2>/dev/null; rm -rf "$work"' EXIT

for i in $(seq "$lines"); do printf 'line %d of the reaction benchmark\r\n' "$i"; done >"$work/text.txt"
"$bin/kront-emu" --link "$work/tty" --log "$work/log" >/dev/null &
emu=$!
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done

start=$(date +%s.%N)
XDG_CONFIG_HOME="$work" "$bin/kront-cli" --device "$work/tty" print "$work/text.txt" >/dev/null
end=$(date +%s.%N)

# Every emulator write followed by a program read is one reaction.
awk '$2 == "tx" { t = $1; next } $2 == "rx" && t { print $1 - t; t = 0 }' "$work/log" |
  sort -n >"$work/reactions"
n=$(wc -l <"$work/reactions")
median=$(awk -v n="$n" 'NR == int((n + 1) / 2)' "$work/reactions")
p99=$(awk -v n="$n" 'NR == int(n * 0.99 + 0.999)' "$work/reactions")
max=$(tail -n 1 "$work/reactions")
printf 'print job of %d lines: %s s, %d reactions\n' "$lines" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')" "$n"
printf 'reaction time: median %d us, 99th percentile %d us, max %d us\n' "$median" "$p99" "$max"
