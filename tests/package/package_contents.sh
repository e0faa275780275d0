#!/usr/bin/env bash
# Builds the Debian package from the build folder $1 into a temporary folder and checks what it
# holds: the three programs, the desktop entry (valid), the icons, the manual pages, the docs
# with the note on serial port access, the copyright and changelog, the AppStream metadata, the
# CUPS backend (run as root by CUPS) and its driver description, nothing outside /usr, and the
# libraries it depends on.
set -euo pipefail
build=$1
version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
deb="$out/kront_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb"; ls "$out"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in \
    ./usr/bin/kront ./usr/bin/kront-cli ./usr/bin/kront-emu \
    ./usr/share/applications/kront.desktop \
    ./usr/share/icons/hicolor/scalable/apps/kront.svg \
    ./usr/share/icons/hicolor/16x16/apps/kront.png \
    ./usr/share/icons/hicolor/48x48/apps/kront.png \
    ./usr/share/icons/hicolor/256x256/apps/kront.png \
    ./usr/share/man/man1/kront.1.gz ./usr/share/man/man1/kront-cli.1.gz \
    ./usr/share/man/man1/kront-emu.1.gz \
    ./usr/share/doc/kront/README.Debian ./usr/share/doc/kront/README.md \
    ./usr/share/doc/kront/docs/window.png \
    ./usr/share/doc/kront/copyright ./usr/share/doc/kront/changelog.gz \
    ./usr/share/metainfo/kront.metainfo.xml \
    ./usr/lib/cups/backend/kront ./usr/share/ppd/kront/kront.ppd; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -v -e '^\./$' -e '^\./usr/' <<<"$contents"; then fail "files outside /usr"; fi

# CUPS runs a backend as root only when others may not execute it.
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/cups/backend/kront" {print $1}')
[ "$mode" = "-rwx------" ] || fail "the backend's mode is $mode, not -rwx------"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Suggests)" = cups ] || fail "Suggests: $(field Suggests)"
grep -q root@localhost <<<"$(field Maintainer)" && fail "Maintainer: $(field Maintainer)"
[ "$(field Package)" = kront ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
depends_on=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
  grep -qxF "$lib" <<<"$depends_on" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$out/root"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$out/root/usr/share/applications/kront.desktop" || fail "desktop entry"
fi
grep -q dialout "$out/root/usr/share/doc/kront/README.Debian" || fail "README.Debian says nothing of dialout"
grep -qx '\*cupsFilter2: "text/plain text/plain 0 -"' "$out/root/usr/share/ppd/kront/kront.ppd" || fail "the PPD's filter"
zcat "$out/root/usr/share/doc/kront/changelog.gz" | head -n1 | grep -q "^kront ($version) " || fail "changelog.gz"
zcat "$out/root/usr/share/man/man1/kront-cli.1.gz" | grep -q '^\.TH KRONT-CLI' || fail "kront-cli.1 is no manual page"
# The programs are stripped and still run.
"$out/root/usr/bin/kront-cli" --version | grep -qx "kront-cli $version" || fail "kront-cli --version"
env -u DISPLAY -u WAYLAND_DISPLAY "$out/root/usr/bin/kront" --version | grep -qx "kront $version" || fail "kront --version"

[ "$failed" = 0 ] && echo "kront_${version}: $(stat -c %s "$deb") bytes; Depends: $depends"
exit "$failed"
