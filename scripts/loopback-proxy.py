#!/usr/bin/env python3
"""An HTTP proxy on 127.0.0.1 that reaches no one: it answers every GET
itself with the same video bytes, so that a program run through it downloads
without touching the network.

    loopback-proxy.py PORT_FILE REQUEST_LOG BODY_FILE

Writes the port it listens on to PORT_FILE, the request line of each request
to REQUEST_LOG, and serves the bytes of BODY_FILE as video/x-flv. Runs until
it is killed.
"""
import http.server
import os
import sys


def main():
    port_file, request_log, body_file = sys.argv[1:4]
    with open(body_file, "rb") as f:
        body = f.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(request_log, "a", encoding="utf-8") as log:
                log.write(self.requestline + "\n")
            self.send_response(200)
            self.send_header("Content-Type", "video/x-flv")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".new", "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    # Renamed into place so that a reader never sees half a number.
    os.replace(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
