#!/usr/bin/env python3
"""Approves a device code on the dev back end's approval page the way a person would, in
headless Chromium driven over its DevTools pipe: opens the page, clicks the code field, types
the code, clicks Approve and waits for the page to say it is approved.

usage: approve_page.py PAGE_URL CODE
Prints the page's answer; exits 0 when it says "Approved", else 1.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, program, profile):
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()

        def pipes_on_3_and_4():
            # The DevTools pipe: the browser reads commands on fd 3 and writes replies on fd 4.
            # Only these two are inherited (every other descriptor here closes on exec).
            a, b = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [program, "--headless", "--remote-debugging-pipe", "--user-data-dir=" + profile,
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--metrics-recording-only", "--disable-dev-shm-usage",
                "--password-store=basic", "--use-mock-keychain", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        # close_fds would close 3 and 4 after the hook has set them up.
        self.proc = subprocess.Popen(args, close_fds=False, preexec_fn=pipes_on_3_and_4,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self._next = 0
        self._buffer = b""
        self._events = []

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.time() > deadline:
                raise TimeoutError("the browser did not answer")
            chunk = os.read(self._from_child, 65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=20):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_child, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self._next:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            self._events.append(reply)

    def wait_event(self, method, session, timeout=20):
        deadline = time.time() + timeout
        while True:
            for i, event in enumerate(self._events):
                if event.get("method") == method and event.get("sessionId") == session:
                    return self._events.pop(i)
            self._events.append(self._read_message(deadline))

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    url, code = argv[1], argv[2]
    program = shutil.which("chromium") or shutil.which("chromium-browser")
    if not program:
        print("chromium is not installed", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(program, profile)
        try:
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            browser.call("Page.enable", session=session)
            browser.call("Page.navigate", {"url": url}, session=session)
            browser.wait_event("Page.loadEventFired", session)

            def evaluate(expression):
                result = browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                                      session=session)
                return result["result"].get("value")

            def click(element_id):
                box = evaluate("(() => { const r = document.getElementById(%s).getBoundingClientRect();"
                               " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(element_id))
                for kind in ("mousePressed", "mouseReleased"):
                    browser.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1],
                                                              "button": "left", "clickCount": 1}, session=session)

            click("code")
            for character in code:
                browser.call("Input.dispatchKeyEvent", {"type": "keyDown", "text": character}, session=session)
                browser.call("Input.dispatchKeyEvent", {"type": "keyUp"}, session=session)
            typed = evaluate("document.getElementById('code').value")
            if typed != code:
                print("the code field reads %r, not %r" % (typed, code), file=sys.stderr)
                return 1
            click("approveButton")
            answer = ""
            deadline = time.time() + 15
            while time.time() < deadline:
                answer = evaluate("document.getElementById('result').textContent") or ""
                if answer and not answer.startswith("Approving"):
                    break
                time.sleep(0.1)
            print(answer)
            return 0 if answer.startswith("Approved " + code) else 1
        finally:
            browser.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
