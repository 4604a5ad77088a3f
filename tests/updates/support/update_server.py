#!/usr/bin/env python3
"""A test update server: HTTPS on 127.0.0.1, answers GET requests from a route table.
Without a certificate and key among its arguments it speaks plain HTTP.

The route table is the JSON file routes.json in the server's folder, read anew for each
request so that a test can change it between requests. Each route maps a request path
(without the query) to {"status": int, "reason": str?, "body": str?, "file": str?,
"headers": {...}?, "cut": int?, "pace": float?, "stall": float?, "trickle": float?}; "file"
names a file in the folder whose bytes are sent in pieces (of 8 KiB, each after "pace"
seconds, when "pace" is given), and "cut" ends the connection after that many of them;
"stall" waits that many seconds after the first half of "body", and "trickle" sends
"body" a byte at a time, each after that many seconds.
A path without a route answers 404. Every request is appended to requests.jsonl in the
folder as {"path": ..., "target": ..., "headers": {...}} before it is answered.

Prints the chosen port on standard output once it listens, and ends when its standard
input closes, which happens when the test process ends in any way.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        folder = self.server.folder
        path = self.path.split("?", 1)[0]
        entry = {"path": path, "target": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}}
        with open(os.path.join(folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(entry) + "\n")
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        route = routes.get(path, {"status": 404})
        status = route["status"]
        if "reason" in route:
            self.send_response(status, route["reason"])
        else:
            self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if "file" in route:
            file_path = os.path.join(folder, route["file"])
            size = os.path.getsize(file_path)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            left = route.get("cut", size)
            pace = route.get("pace")
            with open(file_path, "rb") as f:
                while left > 0:
                    if pace is not None:
                        self.wfile.flush()
                        time.sleep(pace)
                    piece = f.read(min(left, 8192 if pace is not None else 1 << 20))
                    if not piece:
                        break
                    self.wfile.write(piece)
                    left -= len(piece)
            if "cut" in route:
                self.close_connection = True
            return
        body = route.get("body", "").encode("utf-8")
        if status != 204 and not (100 <= status < 200) and status != 304:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "stall" in route:
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            time.sleep(route["stall"])
            body = body[half:]
        if "trickle" in route:
            self.wfile.flush()
            for byte in body:
                time.sleep(route["trickle"])
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
        elif body:
            self.wfile.write(body)


def exit_when_parent_goes():
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = folder
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
