#!/usr/bin/env bash
# kront.exe under Wine on an X display (Xvfb): the window shows its caption, a press of
# "Проверка связи" reaches kront-emu behind COM13, a screenshot is taken; port 15 (kront-emu
# too) is chosen from the port box's list, which lists the registered ports, and reaches the
# emulator; closing the window stores the port and the speed in the registry as REG_SZ
# values. Run through wine_run --shell (which prepares the ports) inside xvfb-run.
#
# window_under_wine.sh KRONT.EXE SCREENSHOT.png [PORT-BOX-SCREENSHOT.png]
set -uo pipefail
unset QT_QPA_PLATFORM  # the Windows platform plugin, not one chosen for tests on Linux
exe=$1 shot=$2 box_shot=${3:-}
caption="Кронт-ФР-К,Кронт-ФР-Ф ПЕЧАТЬ v1"
port=${KRONT_TEST_EMU##*COM}
failures=0
fail() { echo "[ FAILED ] $*"; failures=$((failures + 1)); }

# The stored port leads to the emulator.
timeout 60 wine reg add 'HKCU\Kront_FR\Prt' /v prtok /d "$port" /f >/dev/null 2>&1
timeout 60 wine reg add 'HKCU\Kront_FR\Skrst' /v skrstok /d 115200 /f >/dev/null 2>&1

wine "$exe" >/dev/null 2>&1 &
pid=$!
window=""
for _ in $(seq 120); do
  window=$(xdotool search --name "^$caption\$" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.5
done
if [ -z "$window" ]; then
  fail "no window with the caption \"$caption\" within 60 s"
  kill "$pid" 2>/dev/null
  exit 1
fi
echo "[ ok ] the window shows its caption"
sleep 2  # let it paint

# "Проверка связи" (Button1): 40,176 129x25 on the first tab page, below the menu bar and the
# tabs, whose heights depend on the fonts: a few heights are tried until the ENQ comes.
got_enq=0
for y in 233 243 223 253 213; do
  xdotool mousemove --window "$window" 104 "$y" click 1 2>/dev/null
  for _ in $(seq 30); do
    grep -q ' rx 05$' "$KRONT_TEST_EMU_LOG" 2>/dev/null && { got_enq=1; break; }
    sleep 0.1
  done
  ((got_enq)) && break
done
if ((got_enq)); then echo "[ ok ] the button press reached the emulator (ENQ)"; else fail "no ENQ reached the emulator"; fi
sleep 1.5  # the answer shown in the status bar
import -window "$window" "$shot" && echo "[ ok ] screenshot $shot"

# The port box: its list drops down with the registered ports, "15" is chosen from it, and
# "Проверка связи" then reaches the emulator behind COM15. ComboBox1 is at 104,80 73x21 on the
# page, as far below the button's row as the offset found above.
listed=${KRONT_TEST_EMU_LISTED##*COM}
offset=$((y - 176 - 12))
enq_before=$(grep -c ' rx 05$' "$KRONT_TEST_EMU_LOG" 2>/dev/null)
xdotool mousemove --window "$window" 170 $((80 + 10 + offset)) click 1 2>/dev/null
sleep 1.5
if [ -n "$box_shot" ]; then
  # The list is a window of its own: the whole screen shows it over the window.
  import -window root "$box_shot" && echo "[ ok ] screenshot $box_shot"
fi
xdotool type --delay 100 "$listed" 2>/dev/null
xdotool key Return 2>/dev/null
sleep 0.5
xdotool mousemove --window "$window" 104 "$y" click 1 2>/dev/null
got_listed=0
for _ in $(seq 50); do
  [ "$(grep -c ' rx 05$' "$KRONT_TEST_EMU_LOG" 2>/dev/null)" -gt "$enq_before" ] && { got_listed=1; break; }
  sleep 0.1
done
if ((got_listed)); then
  echo "[ ok ] port $listed chosen from the list reached the emulator"
else
  fail "port $listed chosen from the list: no ENQ reached the emulator"
fi
port=$listed  # what closing stores

# Closing the window stores the settings.
xdotool key --window "$window" alt+F4 2>/dev/null
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "the window did not close"
  kill "$pid" 2>/dev/null
fi
stored=$(timeout 60 wine reg query 'HKCU\Kront_FR\Prt' 2>/dev/null | tr -d '\r')
echo "$stored"
grep -q "prtok    REG_SZ    $port\$" <<<"$stored" && echo "[ ok ] prtok stored as REG_SZ" || fail "prtok not stored as REG_SZ $port"

echo "kront.exe under Wine: $failures failed"
[ "$failures" = 0 ]
