#!/usr/bin/env bash
# Every bad peer at once against a running scan server while a good client
# asks GETPAR every second; prints the worst good-request time and the
# server's threads, open files and memory before, during and after. Exits 1
# when a good request failed or took more than 1 s, or a case went wrong.
#
# How to run:
#   cmake --build build --target loadclient bench_protocol
#   bench/load.sh                     a headless server of its own on free loopback ports
#   bench/load.sh HOST PORT UDPPORT PID   a server already running (PID: its process, for
#                                         the figures; loopback or the project's own netns only)
# Against the server of scripts/run: it listens on TCP and UDP 395, a port
# below 1024, so allow it once with
#   sudo setcap cap_net_bind_service=+ep build/server/OrvaneServer
# then scripts/run, choose the test scanner, enter a description and start
# the service, and pass 127.0.0.1 395 395 and its PID. The run takes about a
# minute (silent peers are closed 30 s after their connect); every case is
# bounded in count and time. LOADCLIENT names another helper binary.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVANE_BUILD_DIR:-$root/build}"
client="${LOADCLIENT:-$build/bench/loadclient}"
if [ ! -x "$client" ]; then
  echo "no helper at $client: cmake --build build --target loadclient" >&2
  exit 2
fi

own=""
if [ $# -ge 4 ]; then
  host="$1" port="$2" udp_port="$3" pid="$4"
else
  server="$build/bench/bench_protocol"
  if [ ! -x "$server" ]; then
    echo "no server at $server: cmake --build build --target bench_protocol" >&2
    exit 2
  fi
  log="$(mktemp)"
  "$server" serve >"$log" 2>&1 &
  pid=$!
  own=$pid
  for _ in $(seq 100); do
    grep -q '^serving:' "$log" && break
    sleep 0.1
  done
  line="$(grep '^serving:' "$log")"
  if [ -z "$line" ]; then
    echo "the headless server did not start:" >&2
    cat "$log" >&2
    kill "$own" 2>/dev/null
    exit 2
  fi
  host=127.0.0.1
  port="$(sed -E 's/.*TCP port ([0-9]+).*/\1/' <<<"$line")"
  udp_port="$(sed -E 's/.*UDP port ([0-9]+).*/\1/' <<<"$line")"
fi
case "$host" in
  127.*|localhost) ;;
  *) [ -n "${ORVANE_NETNS:-}" ] || { echo "only loopback, or set ORVANE_NETNS inside the project's own namespace" >&2; exit 2; } ;;
esac
cleanup() {
  [ -n "$own" ] && kill "$own" 2>/dev/null && wait "$own" 2>/dev/null
  rm -f "${log:-}"
}
trap cleanup EXIT

# threads, open files, resident memory in KiB of the server
sample() {
  local threads files rss
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
  files="$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)"
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
  echo "${threads:-?} ${files:-?} ${rss:-?}"
}
show() { # label threads files rss
  printf '  %-8s %8s threads %8s open files %10s KiB resident\n' "$1" "$2" "$3" "$4"
}

echo "Scan server at $host:$port (UDP $udp_port), process $pid"
if ! "$client" "$host" "$port" getpar; then
  echo "the server does not answer a good GETPAR: is it started?" >&2
  exit 1
fi
sleep 2 # the first request's serving thread ends
read -r b_threads b_files b_rss <<<"$(sample)"

out="$(mktemp -d)"
watch_seconds=55
"$client" "$host" "$port" watch "$watch_seconds" >"$out/watch" 2>&1 &
watcher=$!
sleep 2
# Every hostile case at once; each bounded by its own count and by timeout.
pids=()
run() { # name, then the loadclient arguments
  local name="$1"
  shift
  timeout 60 "$client" "$@" >"$out/$name" 2>&1 &
  pids+=("$!:$name")
}
run idle "$host" "$port" idlehold 1000
run slow "$host" "$port" slowhold 100
run longlines "$host" "$port" longlines 20
run randoms "$host" "$port" randoms 50
run jobs "$host" "$port" jobs 20
run flood "$host" "$udp_port" flood 20000 1000

m_threads=0 m_files=0 m_rss=0
for _ in $(seq $((watch_seconds - 4))); do
  read -r t f r <<<"$(sample)"
  [ "$t" != "?" ] && [ "$t" -gt "$m_threads" ] && m_threads=$t
  [ "$f" != "?" ] && [ "$f" -gt "$m_files" ] && m_files=$f
  [ "$r" != "?" ] && [ "$r" -gt "$m_rss" ] && m_rss=$r
  sleep 1
done

failed=0
summary=()
for entry in "${pids[@]}"; do
  wait "${entry%%:*}"
  rc=$?
  name="${entry#*:}"
  if [ $rc -eq 0 ]; then summary+=("PASS  $name: $(tail -1 "$out/$name")")
  else failed=$((failed + 1)); summary+=("FAIL  $name: $(tail -1 "$out/$name")"); fi
done
wait "$watcher"
watch_rc=$?
sleep 2 # idle serving threads end within a second
read -r a_threads a_files a_rss <<<"$(sample)"

echo
echo "Cases, all at once:"
printf '  %s\n' "${summary[@]}"
echo "Good client, meanwhile:"
sed 's/^/  /' "$out/watch"
echo "Server process:"
show before "$b_threads" "$b_files" "$b_rss"
show "during*" "$m_threads" "$m_files" "$m_rss"
show after "$a_threads" "$a_files" "$a_rss"
echo "  (* the highest of one sample a second)"
rm -rf "$out"
if [ $watch_rc -ne 0 ]; then
  echo "FAIL: a good request failed or took more than 1 s"
  exit 1
fi
if [ $failed -ne 0 ]; then
  echo "FAIL: $failed case(s) not as they should"
  exit 1
fi
echo "PASS: good requests within 1 s throughout, every case as it should"
