#!/usr/bin/env python3
"""TLS test peer on 127.0.0.1: python3 tls_peer.py PORT CERTCHAIN KEY MODE [CAFILE]

Modes, per connection after the handshake:
  sni        sends "sni=<server name or ->" and closes with close_notify
  plainclose sends "hello" and closes the socket without close_notify
  silent     sends nothing and holds the connection for 30 seconds
  count      reads until it has N bytes, N being the first line ("N\\n"), answers "got N"
  who        reads a line, answers "sni=<server name or ->|cn=<client CN or ->|<protocol>"
  who-1.2    the same with TLS 1.2 at most
  http       reads an HTTP request head, prints its first line, answers 200 with the "who" line
A CAFILE makes the peer require a client certificate issued under it.
"""
import socket
import ssl
import sys
import time

port, chain, key, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(chain, key)
if mode.endswith("-1.2"):
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    mode = mode[:-4]
if len(sys.argv) > 5:
    ctx.load_verify_locations(sys.argv[5])
    ctx.verify_mode = ssl.CERT_REQUIRED
seen = {}


def on_sni(sock, name, _ctx):
    seen["name"] = name


ctx.sni_callback = on_sni

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(8)
while True:
    raw, _ = listener.accept()
    seen.clear()
    try:
        conn = ctx.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        raw.close()
        continue
    try:
        if mode == "sni":
            conn.sendall(("sni=%s\n" % (seen.get("name") or "-")).encode())
            conn.unwrap().close()
        elif mode == "plainclose":
            conn.sendall(b"hello\n")
            conn.close()
        elif mode == "silent":
            time.sleep(30)
            conn.close()
        elif mode in ("who", "http"):
            end = b"\r\n\r\n" if mode == "http" else b"\n"
            line = b""
            while end not in line:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                line += chunk
            if mode == "http":
                print(line.split(b"\r\n")[0].decode("latin-1"), flush=True)
            cn = "-"
            try:
                subject = (conn.getpeercert() or {}).get("subject", ())
            except ValueError:
                subject = ()
            for rdn in subject:
                cn = next((v for k, v in rdn if k == "commonName"), cn)
            who = "sni=%s|cn=%s|%s\n" % (seen.get("name") or "-", cn, conn.version())
            conn.sendall((("HTTP/1.0 200 OK\r\n\r\n" if mode == "http" else "") + who).encode())
            conn.unwrap().close()
        elif mode == "count":
            data = b""
            while b"\n" not in data:
                data += conn.recv(65536)
            head, rest = data.split(b"\n", 1)
            want, got = int(head), len(rest)
            while got < want:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                got += len(chunk)
            conn.sendall(b"got %d\n" % got)
            conn.unwrap().close()
    except (ssl.SSLError, OSError):
        conn.close()
