#!/usr/bin/env bash
# kront-cli.exe end to end under Wine against kront-emu behind COM13: every operation, its
# output (UTF-8 in a pipe, Russian included) and its exit status, and what the emulator
# printed. Run through wine_run --shell, which prepares the ports.
#
# cli_under_wine.sh KRONT-CLI.EXE
set -uo pipefail
cli=$1
failures=0
tape=$KRONT_TEST_EMU_TAPE

opened="Порт подключен."
ok="Ошибок нет-00"

# check NAME STATUS EXPECTED-OUTPUT -- ARGS...: runs kront-cli.exe and compares (an expected
# output of "*" takes any).
check() {
  local name=$1 want_status=$2 want=$3
  shift 4
  local out status
  out=$(timeout 60 wine "$cli" "$@" 2>/dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
  if [ "$status" = "$want_status" ] && { [ "$want" = "*" ] || [ "$out" = "$want" ]; }; then
    echo "[ ok ] $name (status $status)"
  else
    echo "[ FAILED ] $name: status $status (want $want_status), output:"
    printf '%s\n' "$out" | sed 's/^/    /'
    echo "  wanted:"
    printf '%s\n' "$want" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# tape_has NAME TEXT: the emulator printed TEXT as a line since the last call.
tape_lines=0
tape_has() {
  local name=$1 want=$2 new
  new=$(tail -n +$((tape_lines + 1)) "$tape" 2>/dev/null)
  tape_lines=$(wc -l <"$tape" 2>/dev/null || echo 0)
  if [ "$new" = "$want" ]; then
    echo "[ ok ] $name: tape"
  else
    echo "[ FAILED ] $name: tape has"; printf '%s\n' "$new" | sed 's/^/    /'
    echo "  wanted:"; printf '%s\n' "$want" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

port=${KRONT_TEST_EMU##*COM}
dir=$(dirname "$tape")
printf 'one\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n' >"$dir/text.txt"   # "Привет" in Windows-1251
text_file="Z:${dir//\//\\}\\text.txt"

check "check" 0 "$opened
С ФР установлена связь." -- --port "$port" check
check "check by device" 0 "$opened
С ФР установлена связь." -- --device "$KRONT_TEST_EMU" check
check "feed 3" 0 "$opened
$ok" -- --port "$port" feed 3
tape_has "feed 3" "$(printf '·\n·\n·')"
check "cut" 0 "$opened
$ok" -- --port "$port" cut
tape_has "cut" "✂------------------------"
check "print" 0 "$opened
$ok
$ok" -- --port "$port" print "$text_file"
tape_has "print" "$(printf 'one\nПривет')"

# The state report: its lines depend on the emulator's clock, so only its shape is compared.
state=$(timeout 60 wine "$cli" --port "$port" state 2>/dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")
status=$?
if [ "$status" = 0 ] && [ "$(sed -n 1,3p <<<"$state")" = "$opened
$ok
Режим ФР -Закрытая смена." ] && grep -q '^Заводской номер  123456$' <<<"$state"; then
  echo "[ ok ] state (status 0)"
else
  echo "[ FAILED ] state: status $status, output:"; printf '%s\n' "$state" | sed 's/^/    /'
  failures=$((failures + 1))
fi

test_out=$(timeout 120 wine "$cli" --port "$port" test 2>/dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")
status=$?
if [ "$status" = 0 ] && [ "$(head -n 1 <<<"$test_out")" = "$opened" ] && ! grep -qv "^$ok\$\|^$opened\$" <<<"$test_out"; then
  echo "[ ok ] test text (status 0, $(grep -c "^$ok\$" <<<"$test_out") lines printed)"
else
  echo "[ FAILED ] test text: status $status"; printf '%s\n' "$test_out" | sed 's/^/    /'
  failures=$((failures + 1))
fi
tape_lines=$(wc -l <"$tape")

# The registered ports by number, with a name: wine_run's COM11 ... COM15 among them. COM15 is
# the emulator too, named as the port box lists it and as Windows names it.
listed=$(timeout 60 wine "$cli" ports 2>/dev/null | tr -d '\r')
if grep -qP '^15\t\S' <<<"$listed" && grep -qP '^11\t' <<<"$listed"; then
  echo "[ ok ] ports: $(tr '\t\n' ' ;' <<<"$listed")"
else
  echo "[ FAILED ] ports:"; printf '%s\n' "$listed" | sed 's/^/    /'
  failures=$((failures + 1))
fi
for named in 15 COM15 'com15' '\\.\COM15'; do
  check "check at $named" 0 "$opened
С ФР установлена связь." -- --port "$named" check
done

# A port with nothing behind it cannot be opened: status 2, and standard error says why.
check "missing port" 2 "*" -- --port 250 check
err=$(timeout 60 wine "$cli" --port 250 check 2>&1 >/dev/null | tr -d '\r')
case "$err" in
  *'kront-cli: \\.\COM250: нет такого устройства ('*'). Проверьте, подключён ли адаптер'*)
    echo "[ ok ] missing port: reason" ;;
  *)
    echo "[ FAILED ] missing port: standard error has"; printf '%s\n' "$err" | sed 's/^/    /'
    failures=$((failures + 1)) ;;
esac

echo "kront-cli.exe under Wine: $failures failed"
[ "$failures" = 0 ]
