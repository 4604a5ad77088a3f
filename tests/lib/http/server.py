#!/usr/bin/env python3
"""Loopback test server for the HTTP client.

Usage: server.py DIR. DIR holds good.pem/good.key (a certificate for 127.0.0.1 from the
test CA), wrong.pem/wrong.key (from the test CA, for another host name) and
self.pem/self.key (self-signed). Listens on 127.0.0.1 with four sockets and prints their
ports on one line: tls wrong untrusted plain. Serves until it is killed.
"""

import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), reason=None):
        self.send_response_only(code, reason)
        for name, value in headers:
            self.send_header(name, value)
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        route = parts[0]

        if route == "status":
            code = int(parts[1])
            self.reply(code, b"" if code == 204 else b"status " + parts[1].encode(),
                       reason="Whatever The Server Says")
        elif route == "redirect":
            left = int(parts[1])
            if left == 0:
                self.reply(200, b"arrived")
            else:
                code = int(query.get("code", "302"))
                self.reply(code, b"redirect body",
                           [("Location", "/redirect/%d?code=%d" % (left - 1, code))])
        elif route == "redirect-to":
            self.reply(302, b"", [("Location", query["location"])])
        elif route == "echo":
            lines = ["path: " + self.path]
            lines += ["%s: %s" % (k.lower(), v) for k, v in self.headers.items()]
            self.reply(200, ("\n".join(lines) + "\n").encode())
        elif route == "stall-head":
            time.sleep(float(query.get("seconds", "3")))
            self.reply(200, b"late")
        elif route == "stall-body":
            self.send_response_only(200)
            self.send_header("Content-Length", "20")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(float(query.get("seconds", "3")))
            self.wfile.write(b"0123456789")
        elif route == "trickle":
            # One byte at a time, each after a pause: progress that never amounts to much.
            size = int(query.get("bytes", "8"))
            self.send_response_only(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()
            for _ in range(size):
                time.sleep(float(query.get("interval", "0.5")))
                self.wfile.write(b"t")
                self.wfile.flush()
        elif route == "steady":
            # Slow but steady: pieces of `size` bytes, each after a pause.
            count, size = int(query["pieces"]), int(query["size"])
            self.send_response_only(200)
            self.send_header("Content-Length", str(count * size))
            self.end_headers()
            for _ in range(count):
                time.sleep(float(query.get("interval", "0.1")))
                self.wfile.write(b"s" * size)
                self.wfile.flush()
        elif route == "pieces":
            pieces = [b"piece-%d;" % i for i in range(5)]
            self.send_response_only(200)
            if "chunked" in query:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(sum(len(p) for p in pieces)))
            self.end_headers()
            for piece in pieces:
                if "chunked" in query:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.1)
            if "chunked" in query:
                self.wfile.write(b"0\r\n\r\n")
        elif route == "short":
            self.send_response_only(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"only ten b")
            self.wfile.flush()
            self.close_connection = True
        elif route == "big":
            self.reply(200, bytes(range(256)) * 4096)
        else:
            self.reply(404, b"no such route")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread so that a slow or refusing
        # client holds up no one else.
        if self.context is not None:
            request = self.context.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def tls(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    return context


def main():
    folder = sys.argv[1]
    servers = [Server(tls(folder, "good")), Server(tls(folder, "wrong")),
               Server(tls(folder, "self")), Server(None)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
