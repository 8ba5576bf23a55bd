#!/usr/bin/env bash
# Downloads one file over loopback with the application's HTTP client
# (vm_app_http_fetch) and with curl, from vmtestbed's static server and from
# nginx serving the same file (when nginx is installed), and prints MB/s
# (10^6 bytes per second) side by side: the median of RUNS runs each, every
# download checked byte for byte against the source.
#
#   bench/app_http/run.sh [build dir] [size in MiB] [runs]
#
# Needs curl, a build with -DVM_BUILD_BENCH=ON (build dir default: build) for
# bin/vm_app_http_fetch and bin/vmtestbed, and optionally nginx. Compare with
# an optimised build, e.g.
#   BUILD_DIR=build-rel scripts/build -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_BENCH=ON
#   bench/app_http/run.sh build-rel
set -euo pipefail
build=${1:-build}
size_mib=${2:-200}
runs=${3:-3}
fetch="$build/bin/vm_app_http_fetch"
testbed="$build/bin/vmtestbed"
[ -x "$fetch" ] || { echo "missing $fetch (configure with -DVM_BUILD_BENCH=ON)"; exit 2; }
[ -x "$testbed" ] || { echo "missing $testbed"; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed"; exit 2; }

work=$(mktemp -d)
chmod 755 "$work" # nginx workers run as an unprivileged user
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/movie.bin"
bytes=$((size_mib * 1024 * 1024))

"$testbed" --state-dir "$work/testbed" --fixtures "$work/www" > "$work/testbed.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -f "$work/testbed/ports.json" ] && break; sleep 0.1; done
[ -f "$work/testbed/ports.json" ] || { echo "vmtestbed did not start:"; cat "$work/testbed.out"; exit 1; }
testbed_port=$(sed -n 's/.*"http": \([0-9]*\).*/\1/p' "$work/testbed/ports.json")

servers=("vmtestbed http://127.0.0.1:$testbed_port/movie.bin")
if command -v nginx >/dev/null; then
  # A port below the ephemeral range, so no client socket holds it.
  nginx_port=$(/usr/bin/python3 -c '
import random, socket
for _ in range(200):
    port = random.randint(20000, 29999)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break')
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  pids+=($!)
  for _ in $(seq 50); do (echo > "/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break; sleep 0.1; done
  if (echo > "/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null; then
    servers+=("nginx http://127.0.0.1:$nginx_port/movie.bin")
  else
    echo "(nginx did not start: vmtestbed only)"
  fi
else
  echo "(nginx is not installed: vmtestbed only)"
fi

# One download; prints its seconds, timed around the whole process for both
# clients alike (start, connection, transfer, file closed). $1: client, $2: URL.
download() {
  local out="$work/out/movie.bin" start end
  rm -rf "$work/out" && mkdir -p "$work/out"
  start=$(date +%s.%N)
  case $1 in
    client) "$fetch" "$2" "$out" > /dev/null ;;
    curl) curl -sS -o "$out" "$2" ;;
  esac
  end=$(date +%s.%N)
  cmp -s "$out" "$work/www/movie.bin" || { echo "download by $1 from $2 differs from the source" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "file: $size_mib MiB over loopback, median of $runs runs, MB = 10^6 bytes"
printf "%-10s %-8s %10s %10s\n" server client "MB/s" seconds
for entry in "${servers[@]}"; do
  name=${entry%% *}
  url=${entry#* }
  # Interleaved, so that a busy moment of the machine hits both clients alike.
  : > "$work/client.times"
  : > "$work/curl.times"
  for _ in $(seq "$runs"); do
    for client in client curl; do download "$client" "$url" >> "$work/$client.times"; done
  done
  for client in client curl; do
    secs=$(median < "$work/$client.times")
    printf "%-10s %-8s %10.1f %10.3f\n" "$name" "$client" "$(echo "$bytes / $secs / 1000000" | bc -l)" "$secs"
  done
done
