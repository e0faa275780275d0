#!/usr/bin/env bash
# sock_NAME, port_NAME and emu_NAME are set by start_cupsd and start_emu through printf -v.
# shellcheck disable=SC2154
# The backend under private CUPS servers: cups_test.sh SCENARIO BACKEND EMU CLI PPD
#
# Each run starts its own cupsd (as root, with its own cupsd.conf and cups-files.conf: sockets
# in a temporary folder, a local TCP port, a ServerBin holding links to /usr/lib/cups/* and a
# copy of the backend), a queue on kront-emu, and stops all of it at the end, also on failure.
# Scenarios: print, paper-out, register-off, cancel, share. Exit 77 (skipped) where cupsd
# cannot start here, with the reason.
set -uo pipefail
scenario=$1 backend=$2 emu=$3 cli=$4 ppd=$5
readonly SKIP=77

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() {
  echo "FAIL: $*"
  for log in "$work"/*/log/error_log; do
    [ -f "$log" ] && { echo "--- $log (last lines)"; grep -v '^D ' "$log" | tail -n 40; }
  done
  for tape in "$work"/tape*; do [ -f "$tape" ] && { echo "--- $tape"; cat "$tape"; }; done
  exit 1
}

[ "$(id -u)" = 0 ] || skip "a private cupsd runs its backends only when started as root (this is uid $(id -u))"
command -v cupsd >/dev/null || skip "no cupsd (apt-get install cups-daemon)"
for tool in lp lpadmin lpstat cancel; do command -v $tool >/dev/null || skip "no $tool (apt-get install cups-client)"; done

work=$(mktemp -d /tmp/kront-cups-XXXXXX)
# CUPS runs its own backends (ipp) as lp: they must reach the spool folders below.
chmod 0755 "$work"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls COMMAND every 0.2 s for up to SECONDS; false when it never succeeded.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  while ((SECONDS <= end)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    grep -qi ":$(printf '%04X' $port) " /proc/net/tcp /proc/net/tcp6 2>/dev/null || { echo $port; return; }
  done
}

# start_cupsd NAME: a private cupsd in $work/NAME; sets sock_NAME and port_NAME.
start_cupsd() {
  local name=$1 dir=$work/$1 d port
  mkdir -p "$dir"/{conf,bin/backend,spool/tmp,cache,state,log}
  for d in /usr/lib/cups/*/; do
    d=${d%/}
    [ "$(basename "$d")" = backend ] || ln -s "$d" "$dir/bin/$(basename "$d")"
  done
  for d in /usr/lib/cups/backend/*; do ln -s "$d" "$dir/bin/backend/"; done
  # Not executable by others, as the package installs it: CUPS runs it as root, which may
  # open the register's port.
  install -m 0700 "$backend" "$dir/bin/backend/kront"
  port=$(free_port)
  cat >"$dir/conf/cupsd.conf" <<CONF
Listen $dir/sock
Listen 127.0.0.1:$port
LogLevel debug
MaxLogSize 0
Browsing No
WebInterface No
# A job that could not start is tried again after this many seconds (CUPS: 300), without end.
JobRetryInterval 1
JobRetryLimit 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
  cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
CONF
  cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/stdout" 2>&1 &
  pids+=($!)
  if ! wait_for 15 lpstat -h "$dir/sock" -r >/dev/null 2>&1; then
    local why
    why=$(cat "$dir/log/stdout" "$dir/log/error_log" 2>/dev/null | grep -v '^[dDI] ' | tail -n 5)
    skip "cupsd did not start: ${why:-no message}"
  fi
  printf -v "sock_$name" %s "$dir/sock"
  printf -v "port_$name" %s "$port"
}

# start_emu NAME [OPTIONS]: kront-emu on $work/NAME.dev writing $work/tape.NAME; sets emu_NAME.
start_emu() {
  local name=$1; shift
  "$emu" --link "$work/$name.dev" --tape "$work/tape.$name" "$@" >"$work/$name.emu.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  printf -v "emu_$name" %s "$pid"
  wait_for 10 test -e "$work/$name.dev" || fail "kront-emu did not start: $(cat "$work/$name.emu.out")"
}

stop_emu() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

add_queue() {  # SOCK NAME URI
  local out
  out=$(lpadmin -h "$1" -p "$2" -E -v "$3" -P "$ppd" 2>&1) || fail "lpadmin: $out"
  # CUPS 2.4 warns that printer drivers are deprecated, and prints with them.
  [ -z "$out" ] || echo "$out"
}

submit() {  # SOCK QUEUE FILE [lp options]: prints the job id
  local sock=$1 queue=$2 file=$3; shift 3
  local out
  out=$(lp -h "$sock" -d "$queue" "$@" "$file" 2>&1) || fail "lp: $out"
  sed -n 's/^request id is \([^ ]*\) .*/\1/p' <<<"$out"
}

job_done() { lpstat -h "$1" -W completed -o "$2" 2>/dev/null | grep -q "^$3 "; }
job_listed() { lpstat -h "$1" -W not-completed -o 2>/dev/null | grep -q "^$2 "; }
job_alerts() { lpstat -h "$1" -W all -l -o 2>/dev/null | awk -v id="$2" '$1 == id {on = 1; next} /^[^ \t]/ {on = 0} on && /Alerts:/'; }
job_status() { lpstat -h "$1" -W all -l -o 2>/dev/null | awk -v id="$2" '$1 == id {on = 1; next} /^[^ \t]/ {on = 0} on && /Status:/'; }
printer_alerts() { lpstat -h "$1" -l -p "$2" 2>/dev/null | grep 'Alerts:'; }
held() { job_alerts "$1" "$2" | grep -q job-hold-until-specified; }
printer_says() { printer_alerts "$1" "$2" | grep -qw -- "$3"; }
lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
at_least() { (($(lines "$1") >= $2)); }

# The tape kront-cli print makes of FILE, COPIES times: what the backend must print.
reference_tape() {  # FILE COPIES OUT
  local k
  start_emu ref
  for ((k = 0; k < $2; k++)); do
    "$cli" --device "$work/ref.dev" print "$1" >/dev/null 2>&1 || fail "kront-cli print $1"
  done
  stop_emu "$emu_ref"
  mv "$work/tape.ref" "$3"
}

same_tape() {  # EXPECTED ACTUAL WHAT
  diff -u "$1" "$2" || fail "$3: the tape differs from kront-cli print's"
}

# A text like a shop's: Cyrillic in UTF-8, a line longer than a print line, a "!" line.
cat >"$work/doc.txt" <<'DOC'
Магазин "Ромашка", касса 1
Кофе со сливками и сахаром, большой стакан на вынос, без крышки
!ИТОГО 250,00
Спасибо за покупку!
DOC

case $scenario in
print)
  # The device list: what lpinfo -v and the setup dialogs read. No serial port may be here.
  listing=$("$backend") || fail "the backend without arguments exited with $?"
  if [ -n "$listing" ]; then
    grep -qv '^direct kront:/[^ ]* "Kront FR" "Кронт-ФР, [^"]*" "MFG:Kront;MDL:FR;CMD:TEXT;CLS:PRINTER;" ""$' <<<"$listing" &&
      fail "device list lines: $listing"
  fi
  echo "device list: ${listing:-(no serial devices here)}"

  reference_tape "$work/doc.txt" 2 "$work/expected"
  grep -q 'Кофе со сливками' "$work/expected" || fail "the reference tape lacks the Cyrillic text"
  start_cupsd a
  # Busy at first: the first ENQs are answered with ACK.
  start_emu reg --enq-ack 5
  add_queue "$sock_a" kront "kront:$work/reg.dev?speed=115200"
  job=$(submit "$sock_a" kront "$work/doc.txt" -n 2)
  wait_for 60 job_done "$sock_a" kront "$job" || fail "job $job did not complete"
  same_tape "$work/expected" "$work/tape.reg" "two copies through lp"
  grep -q 'Set job-printer-state-message to "ФР занят' "$work/a/log/error_log" || fail "the job never said the register was busy"
  grep -q "PAGE: 2 1" "$work/a/log/error_log" || fail "no PAGE: for the second copy in the log"
  grep -q "^kront root ${job##*-} .* total 2 " "$work/a/log/page_log" || fail "page_log: $(cat "$work/a/log/page_log")"
  echo "printed through CUPS: $(lines "$work/tape.reg") tape lines, the same as kront-cli print's"
  ;;

paper-out)
  reference_tape "$work/doc.txt" 1 "$work/expected"
  start_cupsd a
  # The third print line is refused: no receipt tape.
  start_emu reg --error 17=6B@3
  add_queue "$sock_a" kront "kront:$work/reg.dev"
  job=$(submit "$sock_a" kront "$work/doc.txt")
  wait_for 60 held "$sock_a" "$job" || fail "job $job was not held"
  printer_says "$sock_a" kront media-empty || fail "the printer does not say media-empty: $(printer_alerts "$sock_a" kront)"
  (($(lines "$work/tape.reg") == 2)) || fail "$(lines "$work/tape.reg") lines printed before the paper ran out, not 2"
  status=$(job_status "$sock_a" "$job")
  echo "held: $status; printer: $(printer_alerts "$sock_a" kront)"
  grep -q 'Не напечатана строка 3 .*Нет чековой ленты-6B' "$work/a/log/error_log" || fail "the log does not name line 3"
  # Nothing more happens by itself.
  sleep 2
  held "$sock_a" "$job" || fail "job $job did not stay held"
  (($(lines "$work/tape.reg") == 2)) || fail "printed on while held"
  # Paper loaded, the job released: it goes on from the refused line.
  lp -h "$sock_a" -i "$job" -H resume || fail "lp -H resume"
  wait_for 60 job_done "$sock_a" kront "$job" || fail "job $job did not complete after its release"
  same_tape "$work/expected" "$work/tape.reg" "held and released"
  printer_says "$sock_a" kront media-empty && fail "media-empty stayed after printing"
  echo "released: every line once"
  ;;

register-off)
  reference_tape "$work/doc.txt" 1 "$work/expected"
  start_cupsd a
  start_emu reg --enq-silent
  # The job waits 4 s for the register (300 unless the URI says), then CUPS retries it.
  add_queue "$sock_a" kront "kront:$work/reg.dev?wait=4"
  job=$(submit "$sock_a" kront "$work/doc.txt")
  wait_for 60 printer_says "$sock_a" kront offline-report || fail "the printer never said offline-report"
  echo "register off, the job waiting in the backend: printer $(printer_alerts "$sock_a" kront); $(job_status "$sock_a" "$job")"
  wait_for 30 eval 'job_alerts "$sock_a" "$job" | grep -q resources-are-not-ready' ||
    fail "job $job is not waiting to be retried: $(job_alerts "$sock_a" "$job")"
  echo "register off, the job back with CUPS: job $(job_alerts "$sock_a" "$job"); $(job_status "$sock_a" "$job")"
  [ ! -s "$work/tape.reg" ] || fail "printed while off"
  # The register is switched on (the same device answers again).
  stop_emu "$emu_reg"
  start_emu reg
  wait_for 60 job_done "$sock_a" kront "$job" || fail "job $job did not print once the register answered"
  same_tape "$work/expected" "$work/tape.reg" "after the register came back"
  printer_says "$sock_a" kront offline-report && fail "offline-report stayed after printing"
  echo "printed once the register answered"
  ;;

cancel)
  seq -f 'Строка %g отмены задания' 1 40 >"$work/long.txt"
  start_cupsd a
  start_emu reg --print-ms 300
  add_queue "$sock_a" kront "kront:$work/reg.dev"
  job=$(submit "$sock_a" kront "$work/long.txt")
  wait_for 60 at_least "$work/tape.reg" 3 || fail "the job did not start printing"
  cancel -h "$sock_a" "$job" || fail "cancel $job"
  wait_for 30 eval '! job_listed "$sock_a" "$job"' || fail "job $job still listed after cancel"
  # CUPS drops the job at once and sends the backend SIGTERM; the backend finishes the line in
  # flight (300 ms of printing here), closes the port and ends: then kront-cli can use it.
  port_free() { "$cli" --device "$work/reg.dev" check >/dev/null 2>&1; }
  wait_for 5 port_free || fail "the port is not free 5 s after the cancel"
  printed=$(lines "$work/tape.reg")
  sleep 1.5
  (($(lines "$work/tape.reg") == printed)) || fail "lines printed after the cancel"
  ((printed < 40)) || fail "the whole job printed"
  # What came out is the start of the text, line by line, the last one whole.
  head -n "$printed" "$work/long.txt" | diff -u - "$work/tape.reg" || fail "the cancelled job's tape"
  # The line in flight at the cancel was finished and accounted for: where the job stands (kept
  # for a restart of CUPS) is right after the last line on the tape, not before it.
  progress=$(cat "$work"/a/cache/kront/kront-*.progress 2>/dev/null)
  [ "$progress" = "kront-progress 1 document=$(stat -c %s "$work/long.txt") copy=0 line=$printed" ] ||
    fail "after $printed lines printed the job stands at: ${progress:-nothing}"
  echo "cancelled after $printed of 40 lines"
  ;;

share)
  reference_tape "$work/doc.txt" 1 "$work/expected"
  # The shop's machine with the register (a) shares its queue; another machine (b) prints to
  # it over IPP.
  start_cupsd a
  start_emu reg
  add_queue "$sock_a" kront "kront:$work/reg.dev"
  lpadmin -h "$sock_a" -p kront -o printer-is-shared=true || fail "sharing the queue"
  start_cupsd b
  add_queue "$sock_b" till "ipp://127.0.0.1:$port_a/printers/kront"
  job=$(submit "$sock_b" till "$work/doc.txt")
  wait_for 90 job_done "$sock_b" till "$job" || fail "job $job on the second server did not complete"
  wait_for 30 eval 'lpstat -h "$sock_a" -W completed -o kront | grep -q .' || fail "no job completed on the first server"
  same_tape "$work/expected" "$work/tape.reg" "shared over IPP"
  echo "printed from the second CUPS over IPP: $(lpstat -h "$sock_a" -W completed -o kront)"

  # An IPP client straight on the server's TCP port sending Windows-1251 text with CR LF as
  # application/octet-stream (what a Windows text driver is expected to send; not tried on
  # Windows here): CUPS types it as text/plain and the backend reads it as Windows-1251.
  printf '\xcf\xf0\xe8\xe2\xe5\xf2 \xe8\xe7 Windows\r\n\xc8\xd2\xce\xc3\xce 1\r\n' >"$work/cp1251.txt"
  server=127.0.0.1:$port_a
  job=$(submit "$server" kront "$work/cp1251.txt" -o document-format=application/octet-stream)
  wait_for 60 job_done "$server" kront "$job" || fail "the octet-stream job $job did not complete"
  [ "$(tail -n 2 "$work/tape.reg")" = $'Привет из Windows\nИТОГО 1' ] || fail "the Windows-1251 text came out as: $(tail -n 2 "$work/tape.reg")"
  # Pages (PDF, PWG raster: what a driver that renders pages sends) are refused at once.
  printf '%%PDF-1.4\n%%%%EOF\n' >"$work/page.pdf"
  refused=$(lp -h "$server" -d kront "$work/page.pdf" 2>&1) && fail "a PDF was queued: $refused"
  grep -q 'Unsupported document-format' <<<"$refused" || fail "a PDF: $refused"
  echo "Windows-1251 text as application/octet-stream printed; a PDF refused: $refused"
  ;;

*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac
