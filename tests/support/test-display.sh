#!/usr/bin/env bash
# Runs a command under the virtual X display of the tests (./test.sh runs ctest under it):
# xvfb-run on a free display number, one 1920 x 1080 screen, a server that does not reset when
# its last client leaves. A reset also closes the connections still being set up, and a test
# program that opens the display at that moment dies of SIGPIPE writing its connection request:
# at ctest -j, test programs come and go on the display all the time.
#   tests/support/test-display.sh <command...>
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$@"
