#!/usr/bin/env bash
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR WRITE_AUTOSTART WORK_DIR
# Exit 77 (skipped) when desktop-file-validate is not installed.
set -uo pipefail
cmake="$1" build="$2" source="$3" write_autostart="$4" work="$5"

if ! command -v desktop-file-validate >/dev/null 2>&1; then
  echo "desktop-file-validate is missing (package desktop-file-utils): skipped"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
stage="$work/root"
usr="$stage/usr"

install_once() {
  DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$work/install-$1.log" 2>&1 ||
    { cat "$work/install-$1.log"; fail "install $1 failed"; }
}

# A PNG's width and height are big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }

check_layout() {
  for program in OrvaneServer Orvane; do
    [ -x "$usr/bin/$program" ] || fail "$program is not installed as a program in usr/bin"
  done
  # The client reads its language file from its own folder.
  cmp -s "$source/resources/languages.ini" "$usr/bin/languages.ini" ||
    fail "languages.ini is not beside Orvane"
  for icon in orvane orvane-server; do
    svg="$usr/share/icons/hicolor/scalable/apps/$icon.svg"
    png="$usr/share/icons/hicolor/48x48/apps/$icon.png"
    { [ -s "$svg" ] && grep -q "<svg" "$svg"; } || fail "no scalable icon $icon.svg"
    [ -s "$png" ] || fail "no 48 px icon $icon.png"
    [ -s "$png" ] && [ "$(png_size "$png")" = "48x48" ] ||
      fail "$icon.png in 48x48 is $(png_size "$png" 2>/dev/null)"
  done
  for entry in orvane:Orvane:orvane orvane-server:OrvaneServer:orvane-server; do
    IFS=: read -r file program icon <<<"$entry"
    desktop="$usr/share/applications/$file.desktop"
    [ -f "$desktop" ] || { fail "no $file.desktop"; continue; }
    desktop-file-validate "$desktop" || fail "$file.desktop is not a valid desktop entry"
    grep -qx "Exec=$program" "$desktop" || fail "$file.desktop does not start $program"
    grep -qx "Icon=$icon" "$desktop" || fail "$file.desktop does not show the $icon icon"
    grep -qx "Categories=Graphics;Scanning;" "$desktop" || fail "$file.desktop lacks its categories"
    grep -q "^Comment=." "$desktop" || fail "$file.desktop has no comment"
    grep -qx "Terminal=false" "$desktop" || fail "$file.desktop opens a terminal"
  done
}

install_once first
check_layout
(cd "$stage" && find . | sort) >"$work/first.list"

# A second install over the first one succeeds and leaves the same files.
install_once second
check_layout
(cd "$stage" && find . | sort) >"$work/second.list"
diff -u "$work/first.list" "$work/second.list" || fail "a second install changed the file list"

# The autostart entry the server window writes, for the installed server.
server="$usr/bin/OrvaneServer"
autostart=$(XDG_CONFIG_HOME="$work/config" "$write_autostart" "$server") ||
  fail "the autostart entry could not be written"
if [ -n "${autostart:-}" ] && [ -f "$autostart" ]; then
  desktop-file-validate "$autostart" || fail "the autostart entry is not a valid desktop entry"
  grep -qx "Exec=\"$server\"" "$autostart" || fail "the autostart entry does not start $server"
  grep -qx "Type=Application" "$autostart" || fail "the autostart entry is no application"
else
  fail "no autostart entry at ${autostart:-?}"
fi

# The Debian package from the same rules, where the Debian tools are present.
if command -v dpkg-deb >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1 &&
   [ -f "$build/CPackConfig.cmake" ]; then
  cpack="$(dirname "$cmake")/cpack"
  command -v "$cpack" >/dev/null 2>&1 || cpack=cpack
  if "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1; then
    deb=$(ls "$work"/package/orvane_*.deb 2>/dev/null | head -n1)
    if [ -z "$deb" ]; then
      fail "cpack made no orvane_*.deb"
    else
      contents=$(dpkg-deb -c "$deb")
      for path in ./usr/bin/OrvaneServer ./usr/bin/Orvane ./usr/bin/languages.ini \
                  ./usr/share/applications/orvane.desktop ./usr/share/applications/orvane-server.desktop \
                  ./usr/share/icons/hicolor/scalable/apps/orvane.svg \
                  ./usr/share/icons/hicolor/48x48/apps/orvane-server.png; do
        grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
      done
      depends=$(dpkg-deb -f "$deb" Depends)
      for dep in libqt6widgets6 libqt6network6 libsane1 libjpeg62-turbo libcap2-bin; do
        grep -q "\b$dep\b" <<<"$depends" || fail "the package does not depend on $dep ($depends)"
      done
      [ "$(dpkg-deb -f "$deb" Package)" = orvane ] || fail "the package is not named orvane"
      mkdir -p "$work/control"
      dpkg-deb -e "$deb" "$work/control"
      grep -q "setcap cap_net_bind_service=+ep" "$work/control/postinst" 2>/dev/null ||
        fail "the package's postinst gives no port right"
      # User data lives in the home folder; the package claims none of it.
      [ ! -s "$work/control/conffiles" ] || fail "the package has conffiles: $(cat "$work/control/conffiles")"
    fi
  else
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
  fi
else
  echo "dpkg-deb or dpkg-shlibdeps missing: the package is not checked"
fi

[ "$failures" -eq 0 ] && echo "install layout OK"
[ "$failures" -eq 0 ]
