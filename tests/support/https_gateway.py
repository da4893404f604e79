#!/usr/bin/env python3
"""A stand-in cloud gateway for tests: HTTPS on 127.0.0.1, one JSON line per event in a log.

  https_gateway.py --cert CERT --key KEY --log LOG --port-file FILE --lifeline FILE
                   [--status 200,201,...] [--mode MODE]
  https_gateway.py --make-certificate NAME --alt SUBJECT_ALT_NAMES --cert CERT --key KEY

Writes the port it listens on to the port file (whole, by a rename), then serves until killed or
until the lifeline file is gone: a test under Wine cannot kill a Linux process it started, so it
removes the file instead. Statuses are answered in turn, the last one repeating. Modes: answer (default); silent (read the request, never answer); trickle (answer
the status, then the body a byte every 0.4 seconds); redirect (the status with a Location).
Log lines: {"event": "request", "method", "path", "headers", "body_hex"} or
{"event": "handshake_failed", "error"}, or {"event": "no_request"} for a connection
closed after the handshake without a request.
"""
import argparse
import http.server
import json
import os
import socketserver
import subprocess
import ssl
import threading
import time


class Gateway(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, options):
        super().__init__(("127.0.0.1", 0), Handler)
        self.options = options
        self.statuses = [int(s) for s in options.status.split(",")]
        self.answered = 0
        self.lock = threading.Lock()  # guards answered and the log
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        self.context = context

    def log(self, record):
        with self.lock:
            with open(self.options.log, "a", encoding="utf-8") as out:
                out.write(json.dumps(record) + "\n")

    def next_status(self):
        with self.lock:
            status = self.statuses[min(self.answered, len(self.statuses) - 1)]
            self.answered += 1
            return status

    def finish_request(self, request, client_address):
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.log({"event": "handshake_failed", "error": str(error)})
            return
        handler = self.RequestHandlerClass(tls, client_address, self)
        if not handler.got_request:
            # Handshake done, then dropped: a client that rejected the host name does this.
            self.log({"event": "no_request"})


class Handler(http.server.BaseHTTPRequestHandler):
    got_request = False

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.got_request = True
        self.server.log({
            "event": "request",
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body_hex": body.hex(),
        })
        mode = self.server.options.mode
        if mode == "silent":
            time.sleep(3600)
            return
        status = self.server.next_status()
        self.send_response(status)
        if mode == "redirect":
            self.send_header("Location", "/elsewhere")
        payload = b"ok\r\n\r\n" if mode != "trickle" else b"12345"
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if mode == "trickle":
            for byte in payload:
                self.wfile.flush()
                time.sleep(0.4)
                self.wfile.write(bytes([byte]))
        else:
            self.wfile.write(payload)

    do_GET = do_POST


def write_whole(path, text):
    with open(path + ".part", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".part", path)


def make_certificate(options):
    """A self-signed certificate; the certificate file appears last, and whole."""
    subprocess.run(["/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=" + options.make_certificate,
                    "-addext", "subjectAltName=" + options.alt, "-keyout", options.key, "-out", options.cert + ".part"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(options.cert + ".part", options.cert)


def end_with_the_lifeline(path):
    while os.path.exists(path):
        time.sleep(0.1)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--make-certificate")
    parser.add_argument("--alt")
    parser.add_argument("--log")
    parser.add_argument("--port-file")
    parser.add_argument("--lifeline")
    parser.add_argument("--status", default="200")
    parser.add_argument("--mode", default="answer", choices=["answer", "silent", "trickle", "redirect"])
    options = parser.parse_args()
    if options.make_certificate:
        make_certificate(options)
        return
    server = Gateway(options)
    threading.Thread(target=end_with_the_lifeline, args=(options.lifeline,), daemon=True).start()
    write_whole(options.port_file, str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
