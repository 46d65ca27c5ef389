#!/usr/bin/env python3
"""Stand-in release service for the update check tests.

Usage: release_server.py DIR

Makes a test certificate authority and a server certificate for 127.0.0.1 with
openssl in DIR (ca.pem is the authority the client must trust), then serves
HTTPS and plain HTTP on ephemeral ports of 127.0.0.1 and prints one line
"HTTPS_PORT HTTP_PORT" when ready. It runs until it is terminated or its
parent process ends (then it also removes DIR).

The request path /repos/OWNER/NAME/releases/latest picks the behaviour by OWNER:
  body       200 with the file DIR/bodies/NAME
  status     answer with status NAME and a body holding a newer tag
  to-http    302 to /repos/body/NAME/... on the plain HTTP port
  to-https   302 to /repos/body/NAME/... on the HTTPS port
  loop       302 to the same address, for ever
  huge       200 with a newer tag followed by NAME MiB of padding, no length
  hang       read the request and never answer
Every request must carry the headers the release service asks for; a request
without them gets 400.
"""
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

ROOT = sys.argv[1]
NEWER_BODY = b'{"url": "x", "tag_name": "v999.0.0", "name": "test"}'


def make_certificates():
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=ROOT, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quillmere test authority")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(ROOT, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    ports = (0, 0)

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, port, scheme, owner, name):
        location = f"{scheme}://127.0.0.1:{port}/repos/{owner}/{name}/releases/latest"
        self.answer(302, headers=[("Location", location)])

    def do_GET(self):
        parts = self.path.split("/")
        if len(parts) != 6 or parts[0] != "" or parts[1] != "repos" or parts[4:] != ["releases", "latest"]:
            return self.answer(404)
        if (self.headers.get("Accept") != "application/vnd.github+json"
                or self.headers.get("User-Agent") != "Quillmere-launcher"):
            return self.answer(400)
        owner, name = parts[2], parts[3]
        https_port, http_port = Handler.ports
        if owner == "body":
            try:
                with open(os.path.join(ROOT, "bodies", name), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404)
            return self.answer(200, body, [("Content-Type", "application/json")])
        if owner == "status":
            return self.answer(int(name), NEWER_BODY)
        if owner == "to-http":
            return self.redirect(http_port, "http", "body", name)
        if owner == "to-https":
            return self.redirect(https_port, "https", "body", name)
        if owner == "loop":
            return self.redirect(https_port, "https", "loop", name)
        if owner == "huge":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(NEWER_BODY[:-1] + b', "padding": "')
            chunk = b"x" * 65536
            for _ in range(int(name) * 16):
                self.wfile.write(chunk)
            self.wfile.write(b'"}')
            return None
        if owner == "hang":
            time.sleep(120)
            return None
        return self.answer(404)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up (the point of several cases) are not errors


def exit_with_parent():
    # A test killed on timeout cannot stop us; its end leaves us orphaned.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    shutil.rmtree(ROOT, ignore_errors=True)
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    os.makedirs(os.path.join(ROOT, "bodies"), exist_ok=True)
    make_certificates()
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(ROOT, "server.pem"), os.path.join(ROOT, "server.key"))
    # The handshake runs in the request's own thread, not in the accept loop.
    secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
    plain = Server(("127.0.0.1", 0), Handler)
    Handler.ports = (secure.server_address[1], plain.server_address[1])
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(f"{Handler.ports[0]} {Handler.ports[1]}", flush=True)
    secure.serve_forever()


if __name__ == "__main__":
    main()
