#!/usr/bin/env python3
"""A whole sync over a generated Maildir++ store of 10,000 and 40,000 mails (a year of mail,
tests/mailread/make_maildir.py --bulk), through zelvo-headless with the mail sources on, against
the time mail-read itself takes for the reads the same cycle asks of it (timed by a stand-in
that runs the real helper). The program's own work is the cycle's time less the helper's; the
aim is at most the helper's. A cycle lasts at least 800 ms (the panel shows its fetching that
long), so below that the program's own figure is an upper bound. Each figure is the median of RUNS "Fetch now" cycles (default 5)
after one that ingests the new items and warms the cache. Not run by the tests.

  benchmarks/mail_sync.py [bin folder, default build/bin]   (SIZES="10000 40000")
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin"))
SIZES = [int(size) for size in os.environ.get("SIZES", "10000 40000").split()]
RUNS = int(os.environ.get("RUNS", "5"))
PANEL = "zelvo://localhost/panel.html"

# Runs the real helper and appends "<start ns> <end ns>" per call to the log beside it.
STAND_IN = """#!/bin/sh
start=$(date +%s%N)
"{real}" "$@"
status=$?
echo "$start $(date +%s%N)" >>"{log}"
exit $status
"""


class Program:
    def __init__(self, work, bin_folder):
        env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=work)
        self.stderr_path = os.path.join(work, "stderr")
        self.child = subprocess.Popen([os.path.join(bin_folder, "zelvo-headless")], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=open(os.path.join(work, "stderr"), "w"),
                                      env=env, text=True)
        self.next_id = 0
        # The first start opens the panel once it is ready; its page's calls are allowed from then on.
        while True:
            line = self.line()
            if line.get("type") == "window" and line.get("window") == "panel" and line.get("op") == "show":
                break

    def line(self):
        text = self.child.stdout.readline()
        if not text:
            raise RuntimeError("zelvo-headless ended")
        return json.loads(text)

    def panel(self, channel, arg=None):
        self.next_id += 1
        request = {"id": self.next_id, "op": "invoke", "window": "panel", "url": PANEL, "command": "panel",
                   "args": {"channel": channel, "arg": arg}}
        self.child.stdin.write(json.dumps(request) + "\n")
        self.child.stdin.flush()
        while True:
            line = self.line()
            if line.get("type") == "answer" and line.get("id") == self.next_id:
                if not line["ok"]:
                    with open(self.stderr_path) as said:
                        raise RuntimeError(f"{channel}: {line['error']}\nzelvo-headless said:\n{said.read()}")
                return line.get("value")

    def quit(self):
        self.child.stdin.write('{"op":"quit","code":0}\n')
        self.child.stdin.flush()
        self.child.wait()


def helper_ms(log, since_ns):
    """The time in milliseconds during which a helper call that started after since_ns ran: the
    sources fetch side by side, so calls that overlap count once."""
    with open(log) as calls:
        spans = sorted(tuple(int(value) for value in call.split()) for call in calls)
    total = 0
    reach = since_ns
    for start, end in spans:
        if start < since_ns or end <= reach:
            continue
        total += end - max(start, reach)
        reach = end
    return total / 1e6


def measure(size):
    work = tempfile.mkdtemp(prefix="zelvo-mail-sync-")
    try:
        bin_folder = os.path.join(work, "bin")
        os.makedirs(bin_folder)
        shutil.copy(os.path.join(BIN, "zelvo-headless"), bin_folder)
        log = os.path.join(work, "helper-calls")
        stand_in = os.path.join(bin_folder, "mail-read")
        with open(stand_in, "w") as script:
            script.write(STAND_IN.format(real=os.path.join(BIN, "mail-read"), log=log))
        os.chmod(stand_in, 0o755)
        open(log, "w").close()

        store = os.path.join(work, "home", "Maildir")
        now_ms = int(time.time() * 1000)
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "mailread", "make_maildir.py"), store,
                        str(now_ms), "--bulk", str(size)], check=True)
        data = os.path.join(work, "data", "com.zelvo.desktop")
        os.makedirs(data)
        with open(os.path.join(data, "installation.json"), "w") as installation:
            json.dump({"mailStore": store}, installation)

        program = Program(work, bin_folder)
        try:
            program.panel("settings:source", {"id": "outlook", "on": True})
            program.panel("settings:source", {"id": "mail", "on": True})
            cycles = []
            for run in range(RUNS + 1):
                started = time.time_ns()
                program.panel("sync:fetch")
                cycle_ms = (time.time_ns() - started) / 1e6
                helper = helper_ms(log, started)
                if helper == 0:
                    raise RuntimeError("a cycle ran without reading the mail")
                if run > 0:
                    cycles.append((cycle_ms, helper))
        finally:
            program.quit()
        cycle = statistics.median(c for c, _ in cycles)
        helper = statistics.median(h for _, h in cycles)
        return cycle, helper, cycle - helper
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    print(f"{'mails':<8} {'cycle (ms)':>12} {'mail-read (ms)':>15} {'own (ms)':>10} {'own/mail-read':>14}")
    for size in SIZES:
        cycle, helper, own = measure(size)
        print(f"{size:<8} {cycle:>12.0f} {helper:>15.0f} {own:>10.0f} {own / helper:>14.2f}")


if __name__ == "__main__":
    main()
