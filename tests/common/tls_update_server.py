#!/usr/bin/env python3
"""An https server on 127.0.0.1 for the update check's tests.

Usage: tls_update_server.py CERT KEY BODY LOG [REDIRECT]

Answers every GET with the file BODY, as status 200, or as a 302 to the
address REDIRECT when that is given. Prints its port on the first line of
standard output. Appends to LOG one line per event: "connect" for each TCP
connection, "handshake-failed" when the TLS handshake fails, "GET <path>"
for each request served. Runs until it is terminated.
"""

import http.server
import ssl
import sys

cert, key, body_path, log_path = sys.argv[1:5]
redirect = sys.argv[5] if len(sys.argv) > 5 else None
with open(body_path, "rb") as f:
    body = f.read()


def log(line):
    with open(log_path, "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log("GET " + self.path)
        if redirect:
            self.send_response(302)
            self.send_header("Location", redirect)
        else:
            self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.HTTPServer):
    def get_request(self):
        sock, addr = self.socket.accept()
        log("connect")
        try:
            return context.wrap_socket(sock, server_side=True), addr
        except (ssl.SSLError, OSError):
            log("handshake-failed")
            sock.close()
            raise


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
