#!/usr/bin/python3
"""Start-up and stop of large projects, timed on the running service.

Runs each torvikd given (for example one built from main and one from a branch) through the
same cases, side by side in one run, and prints a table of times and their ratios:

  start-absent   start to the first served XML-DA Read, 100000 items on an absent server
  start-live     the same with the items on the simulation server (the web service should
                 answer while the items are still being added)
  sigterm-start  SIGTERM 1 s into the start-up of the live 100000-item project: time to exit
  stop-groups    SIGTERM on a running 200-group project (31 items a group): time to exit

Loopback only; every case is bounded in time. Usage:

  bench/compare/hub_start_stop.py build/main/torvikd [/tmp/base/build/main/torvikd ...]
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM = "Torvik.Simulation.1"
# Items the simulation server knows; a project cycles through them.
SIM_ITEMS = ["Random.Long", "Ramp.Double", "Sine.Float", "Static.Long", "Square.Boolean",
             "Ramp.Word", "Random.Double", "Text.Words"]
CASE_LIMIT_S = 90.0


def project_text(prog_id, groups, items_per_group):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<Torvik EnableWeb="1" IsAsyn20="1">', "<Servers>",
             f'<Server ID="1" ProgID="{prog_id}" RemoteMachine="">', "<Groups>"]
    ident = 10
    for g in range(groups):
        ident += 1
        lines.append(f'<Group ID="{ident}" Name="G{g}" UpdateRate="1000" LanguageID="1033" '
                     'Bias="0" Deadband="0" Active="1" UpdateMethod="2">')
        lines.append("<Items>")
        for i in range(items_per_group):
            ident += 1
            item = SIM_ITEMS[(g * items_per_group + i) % len(SIM_ITEMS)]
            lines.append(f'<Item ID="{ident}" AccessPath="" ItemID="{item}" Active="1" '
                         'DataType="0" AccessRights="1" Description=""/>')
        lines.append("</Items>")
        lines.append("</Group>")
    lines += ["</Groups>", "</Server>", "</Servers>", "</Torvik>", ""]
    return "\n".join(lines)


def read_request(item):
    body = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
            'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><Read><ItemList>'
            f'<Items ItemName="{item}"/></ItemList></Read></soap:Body></soap:Envelope>')
    return ("POST /soap/Read HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: text/xml; charset=utf-8\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}").encode()


def served_read(port, item):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as sock:
            sock.sendall(read_request(item))
            reply = b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                reply += chunk
        return b" 200 " in reply.split(b"\r\n", 1)[0] and b"ReadResponse" in reply
    except OSError:
        return False


class Hub:
    """One torvikd in a folder of its own (program with its web root, home, project)."""

    def __init__(self, program, project):
        self.root = tempfile.mkdtemp(prefix="torvik-compare-")
        folder = os.path.join(self.root, "program")
        os.makedirs(folder)
        self.program = os.path.join(folder, "torvikd")
        shutil.copy(program, self.program)
        shutil.copytree(os.path.join(SOURCE, "www"), os.path.join(folder, "www"))
        for sub in ("home", "run"):
            os.makedirs(os.path.join(self.root, sub))
        self.project = os.path.join(self.root, "project.o2w")
        with open(self.project, "w", encoding="utf-8") as file:
            file.write(project)
        self.lines = []
        self.port = None
        self.port_seen = threading.Event()

    def start(self):
        env = {"HOME": os.path.join(self.root, "home"),
               "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
               "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.started = time.monotonic()
        self.process = subprocess.Popen([self.program, "--port", "0", self.project], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read_errors(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace")
            self.lines.append(line)
            match = re.search(r"Web Server Listening Port:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                self.port_seen.set()

    def seconds_to_first_read(self, item):
        deadline = self.started + CASE_LIMIT_S
        if not self.port_seen.wait(CASE_LIMIT_S):
            return None
        while time.monotonic() < deadline:
            if served_read(self.port, item):
                return time.monotonic() - self.started
            time.sleep(0.005)
        return None

    def seconds_to_exit_after(self, sig):
        sent = time.monotonic()
        self.process.send_signal(sig)
        try:
            code = self.process.wait(CASE_LIMIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None, None
        return time.monotonic() - sent, code

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def first_read(program, prog_id):
    hub = Hub(program, project_text(prog_id, 100, 1000))
    hub.start()
    try:
        return hub.seconds_to_first_read("Random.Long"), ""
    finally:
        hub.seconds_to_exit_after(signal.SIGTERM)
        hub.close()


def sigterm_start(program):
    hub = Hub(program, project_text(SIM, 100, 1000))
    hub.start()
    try:
        time.sleep(1.0)
        seconds, code = hub.seconds_to_exit_after(signal.SIGTERM)
        return seconds, f"exit {code}"
    finally:
        hub.close()


def stop_groups(program):
    hub = Hub(program, project_text(SIM, 200, 31))
    hub.start()
    try:
        if hub.seconds_to_first_read("Random.Long") is None:
            return None, "never served"
        # Let the connection request finish: every group on its server.
        deadline = time.monotonic() + CASE_LIMIT_S
        while time.monotonic() < deadline and sum("Added 31 items" in l for l in hub.lines) < 200:
            time.sleep(0.05)
        seconds, code = hub.seconds_to_exit_after(signal.SIGTERM)
        return seconds, f"exit {code}"
    finally:
        hub.close()


CASES = [("start-absent", lambda p: first_read(p, "Absent.Server.1")),
         ("start-live", lambda p: first_read(p, SIM)),
         ("sigterm-start", sigterm_start), ("stop-groups", stop_groups)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="+", help="torvikd binaries; the first is the one "
                        "the ratios are of")
    args = parser.parse_args()
    names = [os.path.relpath(p, SOURCE) if p.startswith(SOURCE) else p for p in args.programs]
    print("case           " + "".join(f"{n[-28:]:>30}" for n in names) +
          ("   ratio first/others" if len(names) > 1 else ""))
    for name, case in CASES:
        results = [case(p) for p in args.programs]
        cells = "".join(f"{'-' if s is None else f'{s:.3f} s':>22}{note:>8}"
                        for s, note in results)
        ratios = ""
        first = results[0][0]
        if first is not None:
            ratios = "   " + " ".join(f"{first / s:.3f}" if s else "-" for s, _ in results[1:])
        print(f"{name:<15}{cells}{ratios}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
