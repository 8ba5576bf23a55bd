#!/usr/bin/env bash
# Streams one stored file from the player web server and from nginx (same
# file, from disk) to 1 and to 8 concurrent curl clients; prints throughput
# and time to first byte side by side.
#
#   bench/webserver/run_bench.sh [build dir] [size in MiB]
#
# Needs curl and nginx; the server binary comes from a build with
# -DVM_BUILD_BENCH=ON (build dir default: build).
set -euo pipefail
build=${1:-build}
size_mib=${2:-200}
serve="$build/bin/vm_webserver_serve"
[ -x "$serve" ] || { echo "missing $serve (configure with -DVM_BUILD_BENCH=ON)"; exit 2; }
command -v nginx >/dev/null || { echo "nginx is not installed"; exit 2; }

work=$(mktemp -d)
chmod 755 "$work" # nginx workers run as an unprivileged user
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/movie.mp4"
hash=BE0C000000000000000000000000000000000001

"$serve" "$work/movie.mp4" 20808 "$hash" > "$work/serve.out" &
pids+=($!)
for _ in $(seq 50); do grep -q '^port' "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port/ {print $2}' "$work/serve.out")

nginx_port=$((port + 1000))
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
  server { listen 127.0.0.1:$nginx_port; root $work; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
sleep 0.5

# run <url> <clients>: "<MiB/s total> <mean TTFB ms> <max TTFB ms> <seconds>"
run() {
  local url=$1 clients=$2 start end curls=()
  start=$(date +%s.%N)
  for i in $(seq "$clients"); do
    curl -s -o /dev/null -w '%{time_starttransfer} %{size_download}\n' "$url" > "$work/c$i" &
    curls+=($!)
  done
  wait "${curls[@]}" || true
  end=$(date +%s.%N)
  cat "$work"/c* | awk -v t="$(echo "$end - $start" | bc)" -v n="$clients" -v want="$((size_mib * 1048576))" '
    { ttfb += $1; if ($1 > max) max = $1; bytes += $2; if ($2 != want) short++ }
    END { printf "%8.1f MiB/s  ttfb mean %7.1f ms  max %7.1f ms  %6.1f s%s\n",
          bytes / 1048576 / t, ttfb / n * 1000, max * 1000, t, short ? "  (SHORT BODIES)" : "" }'
  rm -f "$work"/c*
}

echo "file: $size_mib MiB"
for clients in 1 8; do
  printf "%-10s %d client(s): " "velmorin" "$clients"
  run "http://127.0.0.1:$port/movie/$hash.mp4?movie_index=0" "$clients"
  printf "%-10s %d client(s): " "nginx" "$clients"
  run "http://127.0.0.1:$nginx_port/movie.mp4" "$clients"
done
