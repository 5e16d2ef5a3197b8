#!/usr/bin/env python3
"""A small download server for tests: serves a folder over HTTP or HTTPS and misbehaves on request.

Standard library only. It binds to 127.0.0.1 and, when ready, prints exactly one line on
standard output:

    listening on http://127.0.0.1:PORT        (https://… when a certificate is given)

It stops on SIGTERM or SIGINT (stalled responses are released at once).

Command line
------------
    download_server.py --root DIR [--port N] [--cert FILE --key FILE]
                       [--rules FILE] [--log FILE] [--stop-after SECONDS]
                       [--intercept-cert FILE --intercept-key FILE]

    --root DIR    folder whose files are served: GET /a/b.zxp answers DIR/a/b.zxp (no listings;
                  no path may leave DIR). Default: the current folder.
    --port N      port to listen on; 0 (the default) takes any free port.
    --cert, --key PEM certificate and private key: the server then speaks HTTPS only.
                  A self-signed pair for 127.0.0.1 can be made with
                  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1
                          -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem
    --rules FILE  a JSON file of rules (see below), read again whenever the file changes
                  (replace it atomically, e.g. write a temporary file and rename it).
                  Rules set through the control API are applied on top of it.
    --log FILE    every request received (except control calls) is appended to FILE as one
                  JSON line {"method", "path", "headers"} before it is answered.
    --stop-after SECONDS
                  stop by itself after this long, as on SIGTERM: the safety net of a test that
                  may not be there to stop it (a Windows test under Wine starts it detached).
    --intercept-cert, --intercept-key
                  PEM certificate and key: as a proxy, the server then accepts tunnels and
                  inspects them (see "As a proxy").

Rules
-----
A rules document is a JSON object from request path (without the query) to one rule:

    {"/updater/manifest.json": {"status": 503}, "/old": {"redirect": "/new", "status": 301}}

Fields of a rule (all optional; a path without a rule is served from the folder, or 404):
    status          the status code to answer (default 200, or 302 with "redirect").
    redirect        Location to send (absolute, or a path on this server); chain rules for
                    several hops.
    body            the body as text (UTF-8); "body_base64" for bytes. Without either, the
                    file under --root is served (or an empty body when there is none and
                    "status" is given).
    headers         extra response headers, {"Name": "value"}.
    content_length  the Content-Length to announce instead of the real one.
    chunked         true: no Content-Length, the body is sent with chunked transfer coding.
    slow            {"bytes": N, "interval_ms": M}: send the body N bytes at a time, M ms apart.
    rate            N: send the body at N bytes per second at most, in pieces of up to 64 KiB,
                    each sent when the ones before it have had their time (a link of that speed).
    stall           true: accept the request and send nothing at all.
    stall_after     N: send the head and the first N body bytes, then nothing until the
                    client gives up or the server stops.
    drop_after      N: send the head and the first N body bytes, then close the connection.
    hold_after      N: send the head and the first N body bytes, then nothing more until the
                    path's rule is set again without "hold_after" (the test releases it once it
                    has seen what it waits for), then the rest as the rule says. A test that
                    must look while a transfer is still under way holds it so, instead of
                    hoping the transfer is slow enough.

Control API (plain HTTP calls on the same port, never recorded)
--------------------------------------------------------------
    GET    /__control/rules      the rules set through the API, as a JSON object
    POST   /__control/rules      body: a rules object; merged into the current ones
                                 (a path whose rule is null loses its rule)
    DELETE /__control/rules      removes every rule set through the API
    GET    /__control/requests   the requests received so far, oldest first, as a JSON array
                                 of {"method", "path", "headers"}; "path" keeps the query,
                                 header names are lower case (repeated headers joined by ", ")
    DELETE /__control/requests   forgets the recorded requests

As a proxy
----------
A client that takes this server for its proxy sends it plain http requests with the whole
address as their path (recorded and answered as any other), and asks it for a tunnel for https
with CONNECT HOST:PORT: that request is recorded and refused with 502, as no tunnel is made.

With --intercept-cert and --intercept-key it stands in for a TLS-inspecting proxy instead: it
answers CONNECT with 200, speaks TLS inside the tunnel with that certificate (which the client
must trust for the requested host) and answers the requests that come through it as any other,
from its folder and rules; they are recorded with the path as sent inside the tunnel.
"""

import argparse
import base64
import json
import os
import select
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL_PREFIX = "/__control/"
# The piece size of a rate-limited body, and the largest piece of any other.
RATE_PIECE = 64 * 1024
MAX_PIECE = 1024 * 1024


class FileBody:
    """A served file, read piece by piece as it is sent: a large package neither waits for the
    whole file to be read before its first byte nor sits in memory whole."""

    def __init__(self, file):
        self.handle = open(file, "rb")
        self.size = os.fstat(self.handle.fileno()).st_size

    def __len__(self):
        return self.size

    def __getitem__(self, span):
        self.handle.seek(span.start)
        return self.handle.read(span.stop - span.start)

    def close(self):
        self.handle.close()


class State:
    """Rules and recorded requests, shared by the handler threads."""

    def __init__(self, rules_file, log_file):
        self.lock = threading.Lock()
        self.api_rules = {}
        self.file_rules = {}
        self.rules_file = rules_file
        self.rules_file_stamp = None
        self.requests = []
        self.log_file = open(log_file, "a", encoding="utf-8") if log_file else None
        self.stopping = threading.Event()

    def _reload_rules_file(self):
        if not self.rules_file:
            return
        try:
            info = os.stat(self.rules_file)
        except FileNotFoundError:
            self.file_rules, self.rules_file_stamp = {}, None
            return
        stamp = (info.st_ino, info.st_mtime_ns, info.st_size)
        if stamp == self.rules_file_stamp:
            return
        with open(self.rules_file, encoding="utf-8") as handle:
            text = handle.read()
        try:
            rules = json.loads(text) if text.strip() else {}
        except ValueError as error:
            print(f"download_server: ignoring rules file: {error}", file=sys.stderr, flush=True)
            return
        self.file_rules, self.rules_file_stamp = rules, stamp

    def rule_for(self, path):
        with self.lock:
            self._reload_rules_file()
            if path in self.api_rules:
                return self.api_rules[path]
            return self.file_rules.get(path)

    def merge_rules(self, rules):
        with self.lock:
            for path, rule in rules.items():
                if rule is None:
                    self.api_rules.pop(path, None)
                else:
                    self.api_rules[path] = rule

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if self.log_file:
                self.log_file.write(json.dumps(entry) + "\n")
                self.log_file.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "download-server"

    def log_message(self, format, *args):  # noqa: A002 - quiet: tests read the request log
        pass

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            # Clients that reject our certificate or hang up early are part of the tests.
            self.close_connection = True

    # -- entry points -------------------------------------------------------------------------

    def do_GET(self):
        self._dispatch(send_body=True)

    def do_HEAD(self):
        self._dispatch(send_body=False)

    def do_POST(self):
        self._dispatch(send_body=True)

    def do_DELETE(self):
        self._dispatch(send_body=True)

    def do_CONNECT(self):
        self.server.state.record({"method": self.command, "path": self.path,
                                  "headers": {k.lower(): v for k, v in self.headers.items()}})
        intercept = self.server.intercept
        self.send_response(502 if intercept is None else 200)
        if intercept is None:
            self.send_header("Content-Length", "0")
        self.end_headers()
        if intercept is None:
            self.close_connection = True
            return
        # The rest of this connection is TLS with our certificate: the requests inside it are
        # read and answered by this same handler.
        self.wfile.flush()
        self.connection = intercept.wrap_socket(self.connection, server_side=True)
        self.rfile = self.connection.makefile("rb", self.rbufsize)
        self.wfile = socketserver._SocketWriter(self.connection)
        self.close_connection = False

    def _dispatch(self, send_body):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith(CONTROL_PREFIX):
            self._control(path[len(CONTROL_PREFIX):])
            return
        state = self.server.state
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = f"{headers[key]}, {value}" if key in headers else value
        state.record({"method": self.command, "path": self.path, "headers": headers})
        self._drain_request_body()
        self._answer(path, state.rule_for(path) or {}, send_body)

    # -- control API --------------------------------------------------------------------------

    def _control(self, name):
        state = self.server.state
        body = self._drain_request_body()
        if name == "rules" and self.command == "GET":
            with state.lock:
                self._send_json(200, state.api_rules)
        elif name == "rules" and self.command == "POST":
            try:
                rules = json.loads(body or b"{}")
                if not isinstance(rules, dict):
                    raise ValueError("rules must be a JSON object")
            except ValueError as error:
                self._send_json(400, {"error": str(error)})
                return
            state.merge_rules(rules)
            self._send_json(200, {"ok": True})
        elif name == "rules" and self.command == "DELETE":
            with state.lock:
                state.api_rules.clear()
            self._send_json(200, {"ok": True})
        elif name == "requests" and self.command == "GET":
            with state.lock:
                self._send_json(200, list(state.requests))
        elif name == "requests" and self.command == "DELETE":
            with state.lock:
                state.requests.clear()
            self._send_json(200, {"ok": True})
        else:
            self._send_json(404, {"error": f"no control call {self.command} {name}"})

    def _send_json(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _drain_request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    # -- answers ------------------------------------------------------------------------------

    def _answer(self, path, rule, send_body):
        if rule.get("stall"):
            self._hold_silently()
            return
        body, found = self._body_for(path, rule)
        status = int(rule.get("status", 302 if "redirect" in rule else (200 if found else 404)))
        if body is None:
            body = b"" if "status" in rule or "redirect" in rule else b"not found\n"
        self.send_response(status)
        if "redirect" in rule:
            self.send_header("Location", rule["redirect"])
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, str(value))
        chunked = bool(rule.get("chunked"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(rule.get("content_length", len(body))))
        self.end_headers()
        try:
            if send_body:
                self._send_body(path, body, rule, chunked)
        finally:
            if isinstance(body, FileBody):
                body.close()

    def _body_for(self, path, rule):
        """The body (bytes, or a FileBody) and whether it came from the rule or a file."""
        if "body" in rule:
            return str(rule["body"]).encode("utf-8"), True
        if "body_base64" in rule:
            return base64.b64decode(rule["body_base64"]), True
        root = os.path.realpath(self.server.root)
        file = os.path.realpath(os.path.join(root, urllib.parse.unquote(path).lstrip("/")))
        if os.path.commonpath([root, file]) == root and os.path.isfile(file):
            return FileBody(file), True
        return None, False

    def _send_body(self, path, body, rule, chunked):
        limit = len(body)
        hold_at = int(rule["hold_after"]) if "hold_after" in rule else None
        stop_action = None
        for action in ("stall_after", "drop_after"):
            if action in rule:
                limit, stop_action = min(limit, int(rule[action])), action
        slow = rule.get("slow") or {}
        rate = float(rule.get("rate", 0))
        step = max(1, int(slow.get("bytes", limit or 1))) if slow else min(max(1, limit), MAX_PIECE)
        if rate > 0:
            step = RATE_PIECE
        interval = float(slow.get("interval_ms", 0)) / 1000.0
        started = time.monotonic()
        sent = 0
        while sent < limit:
            end = min(limit, sent + step)
            if hold_at is not None and sent < hold_at < end:
                end = hold_at
            piece = body[sent:end]
            self._write_piece(piece, chunked)
            sent += len(piece)
            if sent == hold_at:
                self.wfile.flush()
                if not self._wait_for_release(path):
                    return
                hold_at = None
            if slow and sent < limit and self.server.state.stopping.wait(interval):
                return
            if rate > 0 and sent < limit:
                # Paced against the start, so that slow writes do not add up to a slower link.
                ahead = started + sent / rate - time.monotonic()
                if ahead > 0 and self.server.state.stopping.wait(ahead):
                    return
        if stop_action == "stall_after":
            self._hold_silently()
        elif stop_action == "drop_after":
            self._drop_connection()
        elif chunked:
            self.wfile.write(b"0\r\n\r\n")

    def _wait_for_release(self, path):
        """Waits until the path's rule no longer holds; False when the server stops meanwhile."""
        while "hold_after" in (self.server.state.rule_for(path) or {}):
            if self.server.state.stopping.wait(0.02):
                return False
        return True

    def _write_piece(self, piece, chunked):
        if chunked:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        else:
            self.wfile.write(piece)

    def _hold_silently(self):
        """Sends nothing more until the client hangs up or the server stops."""
        self.close_connection = True
        connection = self.connection
        while not self.server.state.stopping.is_set():
            readable, _, _ = select.select([connection], [], [], 0.2)
            if readable:
                try:
                    if not connection.recv(4096):
                        return
                except (OSError, ssl.SSLError):
                    return

    def _drop_connection(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client hanging up mid-answer is expected here


def main():
    parser = argparse.ArgumentParser(description="Download server for tests.")
    parser.add_argument("--root", default=".")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--rules")
    parser.add_argument("--log")
    parser.add_argument("--stop-after", type=float)
    parser.add_argument("--intercept-cert")
    parser.add_argument("--intercept-key")
    options = parser.parse_args()
    if bool(options.cert) != bool(options.key):
        parser.error("--cert and --key go together")
    if bool(options.intercept_cert) != bool(options.intercept_key):
        parser.error("--intercept-cert and --intercept-key go together")

    server = Server(("127.0.0.1", options.port), Handler)
    server.root = options.root
    server.state = State(options.rules, options.log)
    server.intercept = None
    if options.intercept_cert:
        server.intercept = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.intercept.load_cert_chain(options.intercept_cert, options.intercept_key)
    scheme = "http"
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        # The handshake runs in the request's own thread, so a stuck client blocks no one.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
        scheme = "https"

    def stop(_signal, _frame):
        server.state.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if options.stop_after:
        timer = threading.Timer(options.stop_after, stop, args=(None, None))
        timer.daemon = True
        timer.start()
    print(f"listening on {scheme}://127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever(poll_interval=0.1)
    server.server_close()


if __name__ == "__main__":
    main()
