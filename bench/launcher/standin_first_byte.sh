#!/bin/bash
# The benchmark's stand-in browser: notes when the first byte of the page arrives, reads the rest,
# then stays open until told to quit, like a browser window. Files in $QUENOR_BENCH_DIR.
for arg in "$@"; do
  case "$arg" in --app=*) app="${arg#--app=}" ;; esac
done
host_port="${app#http://}"
host_port="${host_port%%/*}"
exec 3<>"/dev/tcp/127.0.0.1/${host_port##*:}"
printf 'GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$host_port" >&3
IFS= read -r -N 1 -u 3 _
printf '%s\n' "$EPOCHREALTIME" > "$QUENOR_BENCH_DIR/first-byte.part"
mv "$QUENOR_BENCH_DIR/first-byte.part" "$QUENOR_BENCH_DIR/first-byte"
cat <&3 > /dev/null
exec 3<&-
while [ ! -e "$QUENOR_BENCH_DIR/quit" ]; do sleep 0.02; done
