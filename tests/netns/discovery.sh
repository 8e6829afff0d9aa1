#!/usr/bin/env bash
# Discovery across a real (virtual) network: a server in one network namespace,
# a prober in another, joined by a bridge in a third. Skips without the rights.
# usage: discovery.sh OrvaneServer orvane_probe sane-config-dir
set -u
server="$1" probe="$2" sane="$3"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
command -v ip >/dev/null || skip "the ip command (iproute2) is missing"

id=$$
srv="orv-s-$id" cli="orv-c-$id" hub="orv-h-$id"
work="$(mktemp -d)"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  for ns in "$srv" "$cli" "$hub"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$hub" 2>/dev/null || skip "cannot create network namespaces here"
ip netns add "$srv" && ip netns add "$cli" || skip "cannot create network namespaces here"
ip -n "$hub" link add br0 type bridge || skip "cannot create a bridge here"
ip -n "$hub" link set br0 up
n=0
for ns in "$srv" "$cli"; do
  n=$((n + 1))
  ip link add "orv$n-$id" type veth peer name "orvp$n-$id" || skip "cannot create veth pairs here"
  ip link set "orv$n-$id" netns "$ns" name eth0
  ip link set "orvp$n-$id" netns "$hub"
  ip -n "$hub" link set "orvp$n-$id" master br0 up
  ip -n "$ns" addr add "10.77.0.$n/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" route add default dev eth0
done

mkdir -p "$work/config/orvane" "$work/run" "$work/tmp"
chmod 700 "$work/run"
cat >"$work/config/orvane/HKEY_LOCAL_MACHINE.ini" <<INI
[SOFTWARE\\Brindel\\OrvaneServer]
Scanner=Noname frontend-tester
Description=Bridge server
AutoStart=1
INI

ip netns exec "$srv" env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/run" SANE_CONFIG_DIR="$sane" TEMP="$work/tmp" \
  "$server" >"$work/server.log" 2>&1 &
pid=$!

reply="$(ip netns exec "$cli" "$probe" 30)"
status=$?
if [ $status -ne 0 ]; then
  echo "no discovery reply (probe exit $status); server output:"
  cat "$work/server.log"
  exit 1
fi
echo "reply: $reply"
expected="10.77.0.1 Bridge server  (Noname frontend-tester)"
if [ "$reply" != "$expected" ]; then
  echo "expected: $expected"
  exit 1
fi
