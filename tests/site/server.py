#!/usr/bin/env python3
"""The local test Site: static pages and a results API, on 127.0.0.1 only.

Usage: server.py [--tls CERT KEY] PORT [ROOT]
  PORT 0 takes a free port. Once the server listens it prints the port on the
  first line of standard output. ROOT defaults to the folder www next to this file.
  --tls: HTTPS with the certificate chain CERT and its key KEY (PEM files).

  GET  /{path}               the file under ROOT ("index.html" for a folder)
  GET  /dashboard            the shell's dashboard, ROOT/src/main/dashboard.html
  GET  /p/{path}             the file ROOT/{path}: any test page at an app page's path
  GET  /delay/{ms}/{path}    the same file, answered after {ms} milliseconds
  GET  /status/{code}        an empty answer with that status code
  GET  /redirect?to=URL      302 to URL
  GET  /loop/{path}          302 to itself, for ever
  GET  /reset/{path}         no answer: the connection is reset as soon as the
                             request has arrived
  GET  /attachment/{name}    a small file sent as a download (Content-Disposition:
                             attachment) under that name
  GET  /no-update/latest.json  204: the answer of an update endpoint that has
                             nothing newer (HALVORINE_APP_UPDATE_URL=
                             https://127.0.0.1:PORT/no-update)
  POST /report               keeps the body, which must be JSON, as one result; 204
  GET  /results              every result kept so far, in order, as a JSON array
  GET  /requests             every request so far as "METHOD /path?query", in order,
                             but the reads of /results and /requests themselves
  Both lists take "?after=N&wait=MS": the answer comes once the list holds more
  than N entries, or after MS milliseconds with what it holds then. A test waits
  on a page's report that way, woken by the report itself.

The results API answers any origin (Access-Control-Allow-Origin: *), so pages of
the asset scheme, of "localhost" and of "127.0.0.1" all report to one place.
"""
import json
import mimetypes
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TLS = sys.argv[2:4] if len(sys.argv) > 1 and sys.argv[1] == "--tls" else None
ARGS = sys.argv[4:] if TLS else sys.argv[1:]
ROOT = os.path.abspath(ARGS[1] if len(ARGS) > 1 else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), "www"))
# Held while RESULTS or REQUESTS change; notified after each change.
CHANGED = threading.Condition()
RESULTS = []
REQUESTS = []
# App pages whose path names no file: the shell opens "/dashboard" first.
ROUTES = {"/dashboard": "/src/main/dashboard.html"}


class Site(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="text/plain", cors=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if cors:
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Access-Control-Allow-Methods", "GET, POST")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def note(self):
        with CHANGED:
            REQUESTS.append(self.command + " " + self.path)
            CHANGED.notify_all()

    def answer_list(self, entries):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        try:
            after = int(query.get("after", ["-1"])[0])
            wait = int(query.get("wait", ["0"])[0]) / 1000
        except ValueError:
            return self.answer(400, b"bad after or wait", cors=True)
        with CHANGED:
            CHANGED.wait_for(lambda: len(entries) > after, timeout=wait)
            body = json.dumps(entries).encode()
        self.answer(200, body, "application/json", cors=True)

    def serve_file(self, path):
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.abspath(os.path.join(ROOT, relative))
        if full != ROOT and not full.startswith(ROOT + os.sep):
            return self.answer(404)
        if os.path.isdir(full):
            full = os.path.join(full, "index.html")
        if not os.path.isfile(full):
            return self.answer(404)
        with open(full, "rb") as f:
            body = f.read()
        kind = mimetypes.guess_type(full)[0] or "application/octet-stream"
        self.answer(200, body, kind)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/results":
            return self.answer_list(RESULTS)
        if path == "/requests":
            return self.answer_list(REQUESTS)
        self.note()
        if path == "/redirect":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        parts = path.split("/", 3)
        if parts[1] == "loop":
            self.send_response(302)
            self.send_header("Location", path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts[1] == "reset":
            # No linger: closing sends a reset instead of the end of the stream.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.close_connection = True
            return self.connection.close()
        if len(parts) == 3 and parts[1] == "attachment":
            body = b"attachment " + parts[2].encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % parts[2])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return self.wfile.write(body)
        if path == "/no-update/latest.json":
            return self.answer(204)
        if len(parts) >= 3 and parts[1] == "status" and parts[2].isdigit():
            return self.answer(int(parts[2]))
        if len(parts) == 4 and parts[1] == "delay" and parts[2].isdigit():
            time.sleep(int(parts[2]) / 1000)
            return self.serve_file(parts[3])
        if path.startswith("/p/"):
            return self.serve_file(path[2:])
        self.serve_file(ROUTES.get(path, path))

    do_HEAD = do_GET

    def do_OPTIONS(self):
        self.note()
        self.answer(204, cors=True)

    def do_POST(self):
        self.note()
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size)
        if urllib.parse.urlsplit(self.path).path != "/report":
            return self.answer(404)
        try:
            result = json.loads(body)
        except ValueError:
            return self.answer(400, b"not JSON", cors=True)
        with CHANGED:
            RESULTS.append(result)
            CHANGED.notify_all()
        self.answer(204, cors=True)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", int(ARGS[0])), Site)
    server.daemon_threads = True
    if TLS:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*TLS)
        # The handshake happens in the request's thread, not in the one that accepts.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
