#!/usr/bin/env bash
# Bad peers against a running scan server; after each one a good GETPAR must
# still be answered "OK;...". Prints a line per case and a summary; exits 1
# when any case went wrong.
#
# How to run:
#   cmake --build build --target loadclient
#   bench/load.sh [HOST] [PORT] [UDPPORT]   (default 127.0.0.1 395, UDP as PORT)
# Against a headless server on free ports: build/bench/bench_protocol serve
# prints its TCP and UDP ports; pass them here.
# Against the server of scripts/run: it listens on TCP and UDP 395, a port
# below 1024, so start it as root, or allow it once with
#   sudo setcap cap_net_bind_service=+ep build/server/OrvaneServer
# then scripts/run, choose the test scanner, enter a description and start
# the service; then run bench/load.sh from another shell. The case "idle"
# takes 35 s (the server closes a silent peer after 30 s); the whole run
# takes about a minute. LOADCLIENT names another helper binary.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${1:-127.0.0.1}"
port="${2:-395}"
udp_port="${3:-$port}"
client="${LOADCLIENT:-${ORVANE_BUILD_DIR:-$root/build}/bench/loadclient}"
if [ ! -x "$client" ]; then
  echo "no helper at $client: cmake --build build --target loadclient" >&2
  exit 2
fi

passed=0
failed=0
summary=()

# One bad peer, then a good request; both must go as they should.
run_case() {
  local name="$1" to="$2"
  shift 2
  local out answer
  out="$("$client" "$host" "$to" "$@" 2>&1)"
  local bad=$?
  answer="$("$client" "$host" "$port" getpar 2>&1)"
  local after=$?
  echo "$out"
  echo "  then $answer"
  if [ $bad -eq 0 ] && [ $after -eq 0 ]; then
    passed=$((passed + 1))
    summary+=("PASS  $name")
  else
    failed=$((failed + 1))
    summary+=("FAIL  $name")
  fi
}

echo "Scan server at $host:$port"
if ! "$client" "$host" "$port" getpar; then
  echo "the server does not answer a good GETPAR: is it started?" >&2
  exit 1
fi

run_case "random bytes (100000)" "$port" random 100000
run_case "NUL bytes (1000)" "$port" nul 1000
run_case "a line of 1 MB" "$port" longline 1048576
run_case "1000 connections at once" "$port" burst 1000
run_case "a reset during STARTTRANS" "$port" reset
run_case "probes from 200 source ports" "$udp_port" probes 200
# Silent peers last: the server holds each for its 30 s read time-out.
run_case "a peer that sends nothing (35 s)" "$port" idle 35

echo
echo "Summary ($host:$port)"
printf '  %s\n' "${summary[@]}"
echo "  $passed passed, $failed failed"
[ $failed -eq 0 ]
