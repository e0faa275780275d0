#!/usr/bin/env bash
# kront-cli on a big file: peak memory and the time from the start to the first line on the
# register's tape, against kront-emu. Files of about SIZE MB (default 200): receipt lines that
# need wrapping, in Windows-1251 and in UTF-8, and one line without any line end. The job is interrupted
# one second after its first line. Prints "name value unit" lines.
#   bench/cli_bigfile.sh [SIZE_MB]       KRONT_CLI=path to measure another build of kront-cli
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb="${1:-200}"
cli="${KRONT_CLI:-build/bin/kront-cli}"
emu_bin="${KRONT_EMU:-build/bin/kront-emu}"
if [ ! -x /usr/bin/time ]; then  # GNU time gives the peak memory
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q time >/dev/null
fi
work=$(mktemp -d)
emu=""
trap '[ -n "$emu" ] && kill "$emu" 2>/dev/null; rm -rf "$work"' EXIT

# About one MiB of whole lines, repeated: a 43-character receipt line (wrapped into two print
# lines) and a short one, in Windows-1251 and in UTF-8 (which is read through once to settle
# its encoding before the first line).
utf8_lines=$(printf 'Позиция: Молоко 3.2%%, 1 л x 2 = 178.00 руб.\r\nИтого: 178.00\r\n')
for enc in CP1251 UTF-8; do
  block=$(printf '%s' "$utf8_lines" | iconv -f UTF-8 -t "$enc")
  : >"$work/chunk.$enc"
  while [ "$(stat -c %s "$work/chunk.$enc")" -lt 1048576 ]; do
    for _ in $(seq 200); do printf '%s' "$block"; done >>"$work/chunk.$enc"
  done
  for _ in $(seq "$size_mb"); do cat "$work/chunk.$enc"; done >"$work/lines.$enc"
done
tr -d '\r\n' <"$work/lines.CP1251" >"$work/one_line.txt"

"$emu_bin" --link "$work/tty" --tape "$work/tape" >/dev/null &
emu=$!
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done

measure() {  # name file
  local name=$1 file=$2
  : >"$work/tape"
  local start now first=""
  start=$EPOCHREALTIME
  XDG_CONFIG_HOME="$work" /usr/bin/time -f '%M' -o "$work/rss" \
    "$cli" --device "$work/tty" print "$file" >/dev/null 2>&1 &
  local timer=$!
  # Up to 120 s for the first line on the tape.
  for _ in $(seq 12000); do
    if [ -s "$work/tape" ]; then first=$EPOCHREALTIME; break; fi
    kill -0 "$timer" 2>/dev/null || break
    sleep 0.01
  done
  sleep 1
  pkill -INT -P "$timer" 2>/dev/null || true
  wait "$timer" || true
  if [ -n "$first" ]; then
    printf 'cli_%s_first_line %.3f s\n' "$name" "$(awk -v a="$start" -v b="$first" 'BEGIN { print b - a }')"
  else
    printf 'cli_%s_first_line none s\n' "$name"
  fi
  printf 'cli_%s_peak_rss %.1f MB\n' "$name" "$(awk 'END { print $1 / 1024 }' "$work/rss")"
}

printf 'cli_file_size %d MB\n' "$size_mb"
measure lines "$work/lines.CP1251"
measure utf8_lines "$work/lines.UTF-8"
measure one_line "$work/one_line.txt"
