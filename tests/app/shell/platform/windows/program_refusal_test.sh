#!/usr/bin/env bash
# amberlocker.exe under wine refuses a connection from a program outside wine: wine names no
# process for it (every loopback connection's owner process reads 0 there), so its owner is unknown
# and the fallback file server answers the fixed 403 without reading the request, and logs why.
# Usage: program_refusal_test.sh <wine> <amberlocker.exe> <window plugin stand-in (.dll)>
set -euo pipefail
wine=$1 program=$2 plugin=$3
work=$(mktemp -d)
server=
finish() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
cp "$program" "$work/amberlocker.exe"
cp "$plugin" "$work/amberlocker-window.dll"
echo "not for this client" >"$work/hello.txt"
cd "$work"
"$wine" ./amberlocker.exe >out 2>err &
server=$!
for _ in $(seq 600); do
  grep -qx '\[\*\] Open: http://127.0.0.1:7755' out && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
grep -qx '\[\*\] Open: http://127.0.0.1:7755' out || { echo "FAILED: the fallback did not start: $(cat out err)" >&2; exit 1; }

exec 3<>/dev/tcp/127.0.0.1/7755
printf 'GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1:7755\r\n\r\n' >&3
answer=$(timeout 30 cat <&3 | od -An -c | tr -s ' \n' ' ')
exec 3<&-
expected=$(printf 'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n' |
  od -An -c | tr -s ' \n' ' ')
status=0
[[ $answer == "$expected" ]] || { echo "FAILED: the answer was $answer" >&2; status=1; }
line='127.0.0.1 "- - -" 403 0 refused: the connection'"'"'s owner is not known (the system names no process for the other end)'
for _ in $(seq 100); do
  grep -qF "$line" err && break
  sleep 0.1
done
grep -qF "$line" err || { echo "FAILED: the log reads: $(cat err)" >&2; status=1; }
exit $status
