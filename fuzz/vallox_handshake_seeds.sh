#!/bin/sh
# Makes the fixed trust anchor of the vallox_handshake target (data/vallox_handshake_anchor.pem,
# a CA valid for a century) with a server certificate under it, and records what
# `openssl s_server -www` sends under TLS 1.2 and 1.3 to the target's client in record mode:
# seeds whose handshakes complete. Run from anywhere after fuzz/run has built build-fuzz/.
# Usage: fuzz/vallox_handshake_seeds.sh
set -eu
fuzz=$(cd "$(dirname "$0")" && pwd)
bin=$fuzz/../build-fuzz/fuzz/vallox_handshake_fuzz
[ -x "$bin" ] || { echo "no $bin: run fuzz/run first" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
server=
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj "/CN=Handshake Fuzz CA/O=Zel" -days 36500 \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 36500 -extfile server.ext -out server.pem 2>/dev/null
mkdir -p "$fuzz/data"
cp ca.pem "$fuzz/data/vallox_handshake_anchor.pem"
for protocol in tls1_2 tls1_3; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  openssl s_server -accept "127.0.0.1:$port" -cert server.pem -key server.key -"$protocol" -www -quiet >/dev/null 2>&1 &
  server=$!
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break
    sleep 0.2
  done
  ZEL_FUZZ_RECORD="$port:$fuzz/corpus/vallox_handshake/$protocol-complete.bin" "$bin" -runs=0
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
done
