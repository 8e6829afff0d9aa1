#!/usr/bin/env bash
# Devices reached through SANE's net backend are listed beside the local ones:
# a scanner daemon offers the test device on the loopback of a network
# namespace, and a host that never answers is named before it.
# usage: net_listing.sh orvane_listsources sane-config-dir
set -u
list="$1" sane="$2"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make a network namespace"
command -v ip >/dev/null || skip "the ip command (iproute2) is missing"
saned="$(command -v saned || echo /usr/sbin/saned)"
[ -x "$saned" ] || skip "the SANE daemon saned (package sane-utils) is missing"

ns="orv-n-$$"
work="$(mktemp -d)"
cleanup() {
  [ -n "${daemon:-}" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

ip netns add "$ns" 2>/dev/null || skip "cannot create network namespaces here"
ip -n "$ns" link set lo up
# Everything off the loopback leaves through a link whose far end drops it,
# so 10.255.255.1 never answers, as an address with nobody behind it.
ip -n "$ns" link add v0 type veth peer name v1 || skip "cannot create veth pairs here"
ip -n "$ns" addr add 10.9.0.1/24 dev v0
ip -n "$ns" link set v0 up
ip -n "$ns" link set v1 up
ip -n "$ns" route add default via 10.9.0.2 dev v0
ip -n "$ns" neigh add 10.9.0.2 lladdr 02:00:00:00:00:99 dev v0

mkdir -p "$work/daemon" "$work/client"
printf 'test\n' >"$work/daemon/dll.conf"
cp "$sane/test.conf" "$work/daemon/"
printf '127.0.0.1\n' >"$work/daemon/saned.conf"
printf 'test\nnet\n' >"$work/client/dll.conf"
cp "$sane/test.conf" "$work/client/"

SANE_CONFIG_DIR="$work/daemon" ip netns exec "$ns" "$saned" -l -e -b 127.0.0.1 -d 1 \
  >"$work/saned.log" 2>&1 &
daemon=$!

run() { # net.conf text
  printf '%b' "$1" >"$work/client/net.conf"
  env -u SANE_NET_TIMEOUT SANE_CONFIG_DIR="$work/client" ip netns exec "$ns" "$list" \
    2>"$work/time" >"$work/out"
}

want="$(printf 'Noname frontend-tester\tvirtual device\n%.0s' 1 2 3 4)"
for _ in $(seq 1 50); do
  run '127.0.0.1\n'
  [ "$(cat "$work/out")" = "$want" ] && break
  sleep 0.1
done
[ "$(cat "$work/out")" = "$want" ] ||
  fail "expected the two local and the two remote test devices, got: $(cat "$work/out" "$work/time" "$work/saned.log")"
echo "daemon reachable: $(cat "$work/time")"

run '10.255.255.1\n127.0.0.1\n'
[ "$(cat "$work/out")" = "$want" ] ||
  fail "an unreachable host lost devices: $(cat "$work/out" "$work/time")"
echo "unreachable host first, no time-out configured: $(cat "$work/time")"

run 'connect_timeout = 2\n10.255.255.1\n127.0.0.1\n'
[ "$(cat "$work/out")" = "$want" ] ||
  fail "with a configured time-out devices were lost: $(cat "$work/out" "$work/time")"
echo "unreachable host first, connect_timeout = 2: $(cat "$work/time")"
