#!/usr/bin/env bash
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR WRITE_AUTOSTART WORK_DIR [HARDENED [FORTIFIED]]
# HARDENED and FORTIFIED (1 or 0, default 1): the build uses the hardening
# flags, and fortifies (not in a Debug build).
# Exit 77 (skipped) when desktop-file-validate is not installed.
set -uo pipefail
cmake="$1" build="$2" source="$3" write_autostart="$4" work="$5"
hardened="${6:-1}" fortified="${7:-1}"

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

# The staged installs rewrite the build tree's install manifest; keep the one
# of a real install, which the uninstall target reads.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then
  cp -p "$manifest" "$work/manifest.saved"
fi
restore_manifest() {
  if [ -f "$work/manifest.saved" ]; then
    cp -p "$work/manifest.saved" "$manifest"
  else
    rm -f "$manifest"
  fi
}
trap restore_manifest EXIT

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
  for entry in "orvane:Orvane:orvane:Orvane" "orvane-server:OrvaneServer:orvane-server:OrvaneServer v1.0"; do
    IFS=: read -r file program icon class <<<"$entry"
    desktop="$usr/share/applications/$file.desktop"
    [ -f "$desktop" ] || { fail "no $file.desktop"; continue; }
    desktop-file-validate "$desktop" || fail "$file.desktop is not a valid desktop entry"
    grep -qx "Exec=$program" "$desktop" || fail "$file.desktop does not start $program"
    grep -qx "Icon=$icon" "$desktop" || fail "$file.desktop does not show the $icon icon"
    grep -qx "Categories=Graphics;Scanning;" "$desktop" || fail "$file.desktop lacks its categories"
    grep -q "^Comment=." "$desktop" || fail "$file.desktop has no comment"
    grep -qx "Terminal=false" "$desktop" || fail "$file.desktop opens a terminal"
    # The window class is the program's application name.
    grep -qx "StartupWMClass=$class" "$desktop" || fail "$file.desktop does not name the window class $class"
    metainfo=$(grep -l "<launchable type=\"desktop-id\">$file.desktop</launchable>" \
               "$usr"/share/metainfo/*.metainfo.xml 2>/dev/null)
    if [ -z "$metainfo" ]; then
      fail "no AppStream metainfo launches $file.desktop"
    elif command -v appstreamcli >/dev/null 2>&1; then
      appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; fail "$(basename "$metainfo") is not valid AppStream metainfo"; }
    fi
    man="$usr/share/man/man1/$program.1.gz"
    { gzip -t "$man" 2>/dev/null && zcat "$man" | grep -q "^\.TH ${program^^} 1"; } ||
      fail "no manual page $program.1.gz"
  done
  [ -s "$usr/share/doc/orvane/copyright" ] || fail "no copyright file"
  gzip -t "$usr/share/doc/orvane/changelog.gz" 2>/dev/null || fail "no changelog.gz"
  check_programs
}

# Installed programs: hardened as Debian builds them and stripped.
check_programs() {
  for program in OrvaneServer Orvane; do
    elf="$usr/bin/$program"
    [ -f "$elf" ] || continue
    sections=$(readelf -SW "$elf")
    for section in .comment .symtab .debug_info; do
      grep -qF " $section " <<<"$sections" && fail "$program keeps its $section section"
    done
    [ "$hardened" = 1 ] || continue
    readelf -dW "$elf" | grep -qE "\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW" ||
      fail "$program is not linked with -z now"
    readelf -lW "$elf" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
    symbols=$(readelf --dyn-syms -W "$elf")
    grep -q "__stack_chk_fail" <<<"$symbols" || fail "$program is built without stack protector"
    [ "$fortified" = 1 ] || continue
    grep -qE "__[a-z_]+_chk@" <<<"$symbols" || fail "$program calls no fortified libc function"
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

# Desktops match a window to its menu entry by the window class: each program's
# class is the entry's StartupWMClass. Needs an X server (Xvfb) and xprop.
if command -v xvfb-run >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1 &&
   command -v xdotool >/dev/null 2>&1; then
  mkdir -p "$work/wm/config" "$work/wm/run"
  chmod 700 "$work/wm/run"
  for entry in "Orvane:orvane" "OrvaneServer:orvane-server"; do
    IFS=: read -r program file <<<"$entry"
    class=$(sed -n 's/^StartupWMClass=//p' "$usr/share/applications/$file.desktop")
    # A busy machine may fail to start Xvfb once: one more try.
    for _ in 1 2; do
      seen=$(XDG_CONFIG_HOME="$work/wm/config" XDG_RUNTIME_DIR="$work/wm/run" \
           SANE_CONFIG_DIR="$source/resources/sane" QT_QPA_PLATFORM=xcb \
           xvfb-run -a bash -c '
             "$1" >/dev/null 2>&1 & pid=$!
             for _ in $(seq 100); do
               window=$(xdotool search --pid "$pid" 2>/dev/null | head -n1)
               [ -n "$window" ] && break
               sleep 0.1
             done
             [ -n "$window" ] && xprop -id "$window" WM_CLASS
             kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; true' _ "$usr/bin/$program")
      [ -n "$seen" ] && break
    done
    grep -qF "\"$class\"" <<<"$seen" || fail "$program's window class is not \"$class\" (${seen:-no window})"
  done
else
  echo "xvfb-run, xprop or xdotool missing: the window classes are not checked"
fi

# The uninstall rule removes every file the install put in place.
DESTDIR="$stage" "$cmake" -DMANIFEST="$manifest" -P "$source/cmake/Uninstall.cmake" \
  >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "the uninstall failed"; }
left=$(cd "$stage" && find . ! -type d | sort)
[ -z "$left" ] || fail "the uninstall left files behind: $left"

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
      for dep in libqt6widgets6 libqt6network6 libsane1 libjpeg62-turbo libcap2-bin qt6-qpa-plugins; do
        grep -q "\b$dep\b" <<<"$depends" || fail "the package does not depend on $dep ($depends)"
      done
      [ "$(dpkg-deb -f "$deb" Package)" = orvane ] || fail "the package is not named orvane"
      mkdir -p "$work/control"
      dpkg-deb -e "$deb" "$work/control"
      grep -q "setcap cap_net_bind_service=+ep" "$work/control/postinst" 2>/dev/null ||
        fail "the package's postinst gives no port right"
      # User data lives in the home folder; the package claims none of it.
      [ ! -s "$work/control/conffiles" ] || fail "the package has conffiles: $(cat "$work/control/conffiles")"
      # The changelog's latest entry is this version.
      mkdir -p "$work/unpacked"
      dpkg-deb -x "$deb" "$work/unpacked"
      zcat "$work/unpacked/usr/share/doc/orvane/changelog.gz" >"$work/changelog" 2>/dev/null
      version=$(dpkg-deb -f "$deb" Version)
      logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>/dev/null)
      [ "$logged" = "$version" ] || fail "the changelog's latest version is '$logged', the package's $version"
      # Debian's own checks: no error or warning; notes are printed.
      if command -v lintian >/dev/null 2>&1; then
        lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning \
          "$deb" >"$work/lintian.log" 2>&1
        status=$?
        grep -v "running with root privileges" "$work/lintian.log"
        if [ "$status" -ne 0 ] || grep -q "^[EW]: " "$work/lintian.log"; then
          fail "lintian reports errors or warnings"
        fi
      else
        echo "lintian missing: the package's conventions are not checked"
      fi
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
