#!/usr/bin/env bash
# Usage: check_setup_deps.sh SETUP_DEPS WORK_DIR
# Runs scripts/setup-deps against a stand-in dpkg-query and apt-get and checks
# which packages it takes for missing.
set -uo pipefail
setup_deps="$1" work="$2"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/bin"
# dpkg-query -W -f=... PACKAGE: the status from FAKE_STATUS ("name=status;..."),
# "install ok installed" for any other; "absent" means dpkg knows no such package.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
package="${!#}"
IFS=';' read -ra entries <<<"${FAKE_STATUS:-}"
for entry in "${entries[@]}"; do
  if [ "${entry%%=*}" = "$package" ]; then
    status="${entry#*=}"
    [ "$status" = absent ] && exit 1
    printf '%b' "$status\n"
    exit 0
  fi
done
echo "install ok installed"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_LOG"
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# case | FAKE_STATUS | packages expected in "apt-get install"
cases=(
  "all present||"
  "triggers pending or awaited|lintian=install ok triggers-pending;cmake=install ok triggers-awaited|"
  "absent and half installed|xdotool=absent;file=install ok half-configured;ninja-build=deinstall ok config-files|ninja-build file xdotool"
  "two architectures, one installed|libsane1=install ok installed\\ninstall ok unpacked|"
  "unpacked only|appstream=install ok unpacked|appstream"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name status expected <<<"$entry"
  log="$work/apt.log"
  rm -f "$log"
  PATH="$work/bin:$PATH" FAKE_STATUS="$status" FAKE_LOG="$log" bash "$setup_deps" >"$work/out.log" 2>&1 ||
    { cat "$work/out.log"; fail "$name: setup-deps failed"; continue; }
  installed=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$log" 2>/dev/null | tr ' ' '\n' | sort | xargs)
  want=$(tr ' ' '\n' <<<"$expected" | sort | xargs)
  [ "$installed" = "$want" ] || fail "$name: installs '$installed', expected '$want'"
  if [ -z "$expected" ] && [ -s "$log" ]; then
    fail "$name: runs apt-get although nothing is missing: $(cat "$log")"
  fi
done

[ "$failures" -eq 0 ] && echo "setup-deps OK"
[ "$failures" -eq 0 ]
