#!/usr/bin/env python3
"""Serves tests/desktop/pages/mutating.html over HTTP and hands it commands.

Writes the port it listens on to PORT_FILE, then prints "listening"; prints
"ready" once a browser showing the page asks for its first command. Each
line on standard input is one command for the page (see the page's
`commands`); "done N" once the page applied the N-th and laid itself out
again, "error N MESSAGE" when it refused it. "reload" loads the page anew:
done once the new page asks for its first command.
"""
import http.server
import os
import queue
import sys
import threading

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pages", "mutating.html")
commands = queue.Queue()
answers = queue.Queue()
asked = threading.Event()
loaded = threading.Event()  # the page was fetched and its script asked for a command since


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, kind="text/plain"):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/next":
            asked.set()
            if getattr(self.server, "page_fetched", False):
                self.server.page_fetched = False
                loaded.set()
            try:
                line = commands.get(timeout=20)
            except queue.Empty:
                line = ""
            self.reply(line)
        elif self.path in ("/", "/index.html"):
            self.server.page_fetched = True
            with open(PAGE, encoding="utf-8") as f:
                self.reply(f.read(), "text/html")
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        answers.put(self.rfile.read(length).decode())
        self.reply("")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(sys.argv[1], "w") as f:
        f.write(str(server.server_address[1]))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("listening", flush=True)
    threading.Thread(target=lambda: (asked.wait(), print("ready", flush=True)), daemon=True).start()
    n = 0
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        n += 1
        if line == "reload":
            loaded.clear()
            commands.put(f"{n} {line}")
            if loaded.wait(60):
                print(f"done {n}", flush=True)
            else:
                print(f"error {n} the page did not load again", flush=True)
            continue
        commands.put(f"{n} {line}")
        while True:
            number, _, answer = answers.get().partition(" ")
            if number == str(n):
                break
        if answer == "done":
            print(f"done {n}", flush=True)
        else:
            print(f"error {n} {answer}", flush=True)


if __name__ == "__main__":
    main()
