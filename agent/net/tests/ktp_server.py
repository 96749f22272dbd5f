#!/usr/bin/env python3
"""Scripted HTTP peer for the agent's network tests (standard library only).

Listens on 127.0.0.1 or ::1 on the given port (0: a free one), prints the port on one line, then answers every
request it reads with the next reply of the scenario and records the bytes of every request.

Scenario (JSON file): {"replies": [reply, ...]} where a reply is
  {"steps": [step, ...], "keep": false}
and a step is one of
  ["send", text]          text is sent as Latin-1 bytes (so any byte value can be written)
  ["sendhex", hex]        raw bytes
  ["sleep", seconds]
  ["close"]               the connection ends at once
"greet": text at the top level is sent on every new connection before anything is read.
"keep": true reads another request on the same connection afterwards (a CONNECT tunnel whose
far end is this server again). After the last reply the last one is repeated.
"files": {path: hex} at the top level answers a GET of that path with "200 OK" and the bytes
(any other GET with "404 Not Found") without taking a reply of the scenario, so downloads can
come in any order between the scripted service answers.
"services": {"<n>": reply, ...} at the top level answers a request whose "Service:" header is n
with that reply (a standing answer, as a server gives one per service); other requests are
answered from "replies" as above. A list of replies instead answers that service's requests in
turn, the last one repeated.

A request is read up to its blank line, then Content-Length more bytes; each one is written to
<record-dir>/<n>.req (n from 1) before the reply is sent. A multipart request (a Content-Type
with "boundary=") is also split on the literal boundary bytes: the pieces between them go to
<record-dir>/<n>.part<k> (k from 1; the piece before the first boundary is not kept, the one
after the last is the closing "--" line).
"""
import argparse
import json
import os
import socket
import sys
import threading
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data if data else None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


def service_of(request):
    head = request.partition(b"\r\n\r\n")[0]
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"service":
            return value.strip().decode("latin-1")
    return None


class Peer:
    def __init__(self, scenario, record_dir):
        self.replies = scenario.get("replies", [])
        self.services = scenario.get("services", {})
        self.greet = scenario.get("greet", "").encode("latin-1")
        self.record_dir = record_dir
        self.files = {k: bytes.fromhex(v) for k, v in scenario.get("files", {}).items()}
        self.count = 0
        self.scripted = 0
        self.per_service = {}
        self.lock = threading.Lock()

    def store(self, name, data):
        path = os.path.join(self.record_dir, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path)

    def store_parts(self, n, request):
        head, _, body = request.partition(b"\r\n\r\n")
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-type" and b"boundary=" in value:
                boundary = value.split(b"boundary=", 1)[1].strip()
                for k, piece in enumerate(body.split(boundary)[1:], start=1):
                    self.store("%d.part%d" % (n, k), piece)

    def next_reply(self, request):
        with self.lock:
            self.count += 1
            n = self.count
            if self.record_dir:
                self.store_parts(n, request)
                self.store("%d.req" % n, request)
            if self.files and request.startswith(b"GET "):
                path = request.split(b" ", 2)[1].decode("latin-1")
                if path in self.files:
                    head = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(self.files[path])
                    return {"steps": [["sendhex", (head + self.files[path]).hex()]]}
                return {"steps": [["send", "HTTP/1.0 404 Not Found\r\n\r\n"]]}
            service = service_of(request)
            if service in self.services:
                answer = self.services[service]
                if not isinstance(answer, list):
                    return answer
                turn = self.per_service.get(service, 0)
                self.per_service[service] = turn + 1
                return answer[min(turn, len(answer) - 1)]
            if not self.replies:
                return {"steps": [["send", "HTTP/1.0 200 OK\r\n\r\n"]]}
            self.scripted += 1
            return self.replies[min(self.scripted, len(self.replies)) - 1]

    def serve(self, conn):
        try:
            if self.greet:
                conn.sendall(self.greet)
            while True:
                request = read_request(conn)
                if request is None:
                    return
                reply = self.next_reply(request)
                for step in reply.get("steps", []):
                    kind = step[0]
                    if kind == "send":
                        conn.sendall(step[1].encode("latin-1"))
                    elif kind == "sendhex":
                        conn.sendall(bytes.fromhex(step[1]))
                    elif kind == "sleep":
                        time.sleep(float(step[1]))
                    elif kind == "close":
                        return
                if not reply.get("keep", False):
                    return
        except OSError:
            pass
        finally:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1", choices=["127.0.0.1", "::1"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--record-dir", default="")
    args = parser.parse_args()
    with open(args.scenario, "rb") as f:
        scenario = json.loads(f.read().decode("utf-8"))
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    peer = Peer(scenario, args.record_dir)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=peer.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
