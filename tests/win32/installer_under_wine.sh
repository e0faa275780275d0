#!/usr/bin/env bash
# The Windows installer under Wine: a silent installation puts the folder into Program Files
# (kront-cli.exe runs from there), a Start menu entry, a "Send to" entry, "Open with" for text
# files and the entry in the list of programs; a silent uninstallation removes all of that and
# leaves the operator's settings. Run through wine_run --shell, which prepares the prefix.
#
# installer_under_wine.sh SETUP.EXE VERSION [SCREENSHOT.png]   with a screenshot of the
#   installer's first page (run inside xvfb-run), taken before the silent installation
set -uo pipefail
setup=$1 version=$2 shot=${3:-}
failures=0
fail() { echo "[ FAILED ] $*"; failures=$((failures + 1)); }
ok() { echo "[ ok ] $*"; }

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Kront-FR"
link="Кронт-ФР печать.lnk"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$link"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kront'
query() { timeout 60 wine reg query "$@" 2>/dev/null | tr -d '\r'; }

if [ -n "$shot" ]; then
  wine "$setup" >/dev/null 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 120); do
    window=$(xdotool search --name "Кронт-ФР" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.5
  done
  if [ -n "$window" ]; then
    sleep 2  # let it paint
    import -window "$window" "$shot" && ok "screenshot of the first page: $shot"
    echo "  caption: $(xdotool getwindowname "$window" 2>/dev/null)"
  else
    fail "no installer window within 60 s"
  fi
  kill "$pid" 2>/dev/null
  timeout 20 wineserver -k >/dev/null 2>&1
  wait "$pid" 2>/dev/null
fi

# The operator's settings from an earlier run, which must outlive the uninstallation.
timeout 60 wine reg add 'HKCU\Kront_FR\Prt' /v prtok /d 7 /f >/dev/null 2>&1

timeout 300 wine "$setup" /S >/dev/null 2>&1
status=$?
timeout 60 wineserver -w
[ "$status" = 0 ] && ok "silent installation (status 0)" || fail "silent installation: status $status"

for f in kront.exe kront-cli.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
         libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll translations/qtbase_ru.qm; do
  [ -f "$folder/$f" ] || fail "not installed: $f"
done
ok "installed into Program Files: $(cd "$folder" 2>/dev/null && find . -type f | wc -l) files"

out=$(timeout 60 wine "C:\\Program Files\\Kront-FR\\kront-cli.exe" --version 2>/dev/null | tr -d '\r')
[ "$out" = "kront-cli $version" ] && ok "installed kront-cli.exe --version: $out" || fail "kront-cli.exe --version: '$out'"

[ -f "$start_menu" ] && ok "Start menu entry" || fail "no Start menu entry at $start_menu"
sendto=$(find "$drive_c/users" -path "*/SendTo/$link" 2>/dev/null | head -n 1)
[ -n "$sendto" ] && ok "Send to entry" || fail "no Send to entry"

entry=$(query "$uninstall_key")
for value in "DisplayVersion    REG_SZ    $version" "Publisher    REG_SZ    kront developers" \
             "UninstallString    REG_SZ" "DisplayName    REG_SZ"; do
  grep -q "$value" <<<"$entry" || fail "the list of programs lacks $value"
done
ok "entry in the list of programs"
command=$(query 'HKLM\Software\Classes\Applications\kront.exe\shell\open\command')
grep -q 'kront.exe" "%1"' <<<"$command" && ok "Open with: $(grep -o '"C:.*' <<<"$command")" || fail "no Open with command"
query 'HKLM\Software\Classes\.txt\OpenWithList\kront.exe' >/dev/null && ok "offered for .txt" || fail "not in the .txt Open with list"

# The uninstaller copies itself away and runs from there: wait for it to finish.
timeout 300 wine "C:\\Program Files\\Kront-FR\\uninstall.exe" /S >/dev/null 2>&1
for _ in $(seq 120); do [ -e "$folder" ] || break; sleep 0.5; done
timeout 60 wineserver -w
[ -e "$folder" ] && fail "the folder is still there: $(find "$folder" | head)" || ok "silent uninstallation removed the folder"
[ -e "$start_menu" ] && fail "the Start menu entry is still there" || ok "Start menu entry removed"
[ -n "$(find "$drive_c/users" -path "*/SendTo/$link" 2>/dev/null)" ] && fail "the Send to entry is still there" || ok "Send to entry removed"
query "$uninstall_key" >/dev/null && fail "the entry in the list of programs is still there" || ok "list entry removed"
query 'HKLM\Software\Classes\Applications\kront.exe' >/dev/null && fail "the Open with entry is still there" || ok "Open with entry removed"
grep -q "prtok    REG_SZ    7" <<<"$(query 'HKCU\Kront_FR\Prt')" && ok "the operator's settings stay" || fail "the settings were removed"

echo "installer under Wine: $failures failed"
[ "$failures" = 0 ]
