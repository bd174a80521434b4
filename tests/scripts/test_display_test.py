#!/usr/bin/python3
"""Tests of tests/support/test-display.sh: a connection to the display that is still being set up
when the server's last client leaves stays open, so that a test program opening the display at
that moment (at ctest -j, test programs come and go on it all the time) is not killed by SIGPIPE
writing its connection request. Beside it, a server that resets shows the fault the probe sees.

Each case starts a display of its own, on which the probe's clients are the only ones."""

import os
import pathlib
import select
import socket
import subprocess
import sys
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent.parent
TEST_DISPLAY = REPOSITORY / "tests" / "support" / "test-display.sh"

# A connection request in this machine's byte order (X11, no authorisation data).
CONNECTION_REQUEST = b"l\0\x0b\0\0\0\0\0\0\0\0\0"


def probe(wait_for_close_seconds):
    """On the display named by DISPLAY: a connection is made and left silent, a client comes,
    talks and leaves as the only one set up, then the silent connection sends its request.
    Prints "kept" when the server answers it, "closed" when the server had closed it."""
    number = os.environ["DISPLAY"].split(":")[1].split(".")[0]
    silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    silent.connect("/tmp/.X11-unix/X" + number)
    # The server accepts connections in the order they came, so the silent one is accepted
    # before the visitor's, which it answers.
    visitor = subprocess.run(["xprop", "-root", "-len", "0"], capture_output=True, text=True)

    if visitor.returncode != 0:
        print("visitor failed: " + visitor.stderr)
        return 2

    # A server that resets closes the silent connection once it has seen the visitor leave.
    poller = select.poll()
    poller.register(silent, select.POLLRDHUP)
    poller.poll(wait_for_close_seconds * 1000)

    try:
        silent.sendall(CONNECTION_REQUEST, socket.MSG_NOSIGNAL)
        silent.settimeout(60)
        answer = silent.recv(1)
    except (BrokenPipeError, ConnectionResetError):
        answer = b""

    print("kept" if answer else "closed")
    return 0


def run_probe(display_command, wait_for_close_seconds):
    result = subprocess.run(display_command + [sys.executable, __file__, "--probe", str(wait_for_close_seconds)],
                            capture_output=True, text=True, timeout=300)
    return result.stdout.strip() or result.stderr.strip()


class ConnectionsBeingSetUp(unittest.TestCase):
    def test_the_test_display_keeps_them_when_its_last_client_leaves(self):
        # A reset closes the connection within milliseconds: what waits longer than this would
        # let the test pass, never fail.
        self.assertEqual(run_probe([str(TEST_DISPLAY)], 3), "kept")

    def test_a_server_that_resets_closes_them(self):
        # Waits for the close, as long as a loaded machine may take.
        self.assertEqual(run_probe(["xvfb-run", "-a", "-s", "-screen 0 640x480x24"], 60), "closed")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--probe":
        sys.exit(probe(int(sys.argv[2])))

    unittest.main()
