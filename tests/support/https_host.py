#!/usr/bin/env python3
"""A local HTTPS host for the tests: answers from a routes file that the test may rewrite at any
time, logs every request, and makes its own test CA on first use.

    https_host.py DIR [--untrusted] [--parent PID]

DIR/routes.json maps a path (query included, or "*" for any other) to an answer:
    {"status": 302, "headers": {"Location": "..."}, "body": "text", "body_file": "path",
     "delay": seconds before answering, "cut_after": bytes sent before the connection is cut,
     "stall_after": bytes sent before the server stops sending (and holds the connection),
     "no_length": true to send no Content-Length (the body goes in chunks),
     "by_authorization": {"<Authorization header>": answer} for answers that depend on it}
Requests are appended to DIR/requests.jsonl. Once listening on 127.0.0.1 it writes the port to
DIR/port (and prints "PORT <n>"). It ends when DIR/stop appears or DIR is gone, or after an hour:
a Windows test under Wine starts it but cannot end it or wait for it. With --parent it also ends
when that process is gone (a test that aborted).
"""
import json, os, socket, ssl, subprocess, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
untrusted = "--untrusted" in sys.argv
parent = int(sys.argv[sys.argv.index("--parent") + 1]) if "--parent" in sys.argv else None


def parent_alive():
    if parent is None:
        return True
    try:
        os.kill(parent, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates():
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    if not os.path.exists(ca):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                "-days", "2", "-subj", "/CN=lumoSetup test CA")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if not os.path.exists(cert):
        ext = os.path.join(folder, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                "-subj", "/CN=localhost")
        openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                "-out", cert, "-days", "2", "-extfile", ext)
    self_key, self_cert = os.path.join(folder, "self.key"), os.path.join(folder, "self.pem")
    if not os.path.exists(self_cert):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self_key,
                "-out", self_cert, "-days", "2", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
    return (self_cert, self_key) if untrusted else (cert, key)


log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(os.path.join(folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        with open(os.path.join(folder, "routes.json")) as f:
            routes = json.load(f)
        route = routes.get(self.path, routes.get("*", {"status": 404, "body": "not found"}))
        route = route.get("by_authorization", {}).get(self.headers.get("Authorization"), route)
        time.sleep(route.get("delay", 0))
        body = route.get("body", "").encode()
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("no_length"):
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if "stall_after" in route:
            self.wfile.write(body[:route["stall_after"]])
            self.wfile.flush()
            time.sleep(3600)
        if "cut_after" in route:
            self.wfile.write(body[:route["cut_after"]])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        chunked = route.get("no_length")
        step = 1 << 20
        for start in range(0, len(body), step):
            piece = body[start:start + step]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True


cert, key = make_certificates()
server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)


def watch():
    began = time.monotonic()
    while (os.path.isdir(folder) and not os.path.exists(os.path.join(folder, "stop"))
           and time.monotonic() - began < 3600 and parent_alive()):
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=watch, daemon=True).start()
# Under Wine nobody holds this process's id: the test run that wants to end the hosts a crashed
# suite left gets it here.
if os.environ.get("LUMO_TEST_HOST_PIDS"):
    try:
        open(os.path.join(os.environ["LUMO_TEST_HOST_PIDS"], str(os.getpid())), "w").close()
    except OSError as e:
        print("https_host: process id not recorded:", e, file=sys.stderr)
port = server.server_address[1]
with open(os.path.join(folder, "port.new"), "w") as f:
    f.write(str(port))
os.replace(os.path.join(folder, "port.new"), os.path.join(folder, "port"))
print("PORT", port, flush=True)
server.serve_forever()
