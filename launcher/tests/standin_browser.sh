#!/bin/bash
# A stand-in for Edge/Chrome/Chromium in the Linux tests of the launcher (launcher_e2e_test.py),
# placed at a browser's install path. Like the real browser it keeps one process per profile:
# when a live process on this host already holds the profile's SingletonLock ("<host>-<pid>"),
# it hands off and exits at once. Otherwise it takes the lock, fetches the page at --app=, and
# runs until told to quit. Files in $QUENOR_STANDIN_DIR: see e2e_common.py.
dir="${QUENOR_STANDIN_DIR:?}"
put() { cat > "$dir/$1.part" && mv "$dir/$1.part" "$dir/$1"; }

{ printf '%s\n' "$0"; printf '%s\n' "$@"; } | put "args-$$.txt"

profile= app=
for arg in "$@"; do
  case "$arg" in
    --user-data-dir=*) profile="${arg#--user-data-dir=}" ;;
    --app=*) app="${arg#--app=}" ;;
  esac
done

lock="$profile/SingletonLock"
if holder="$(readlink "$lock")" && [ "${holder%-*}" = "$HOSTNAME" ] && kill -0 "${holder##*-}" 2>/dev/null; then
  put "handoff-$$" < /dev/null
  exit 0
fi
ln -sfn "$HOSTNAME-$$" "$lock"

host_port="${app#http://}"
host_port="${host_port%%/*}"
exec 3<>"/dev/tcp/127.0.0.1/${host_port##*:}"
printf 'GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$host_port" >&3
put "response-$$.bin" <&3
exec 3<&-

while [ ! -e "$dir/quit" ]; do sleep 0.05; done
rm -f "$lock"
