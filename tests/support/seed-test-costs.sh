#!/usr/bin/env bash
# Gives a build folder that has never run its tests the times of an earlier full run
# (test-costs.txt beside this script), so that ctest starts the longest tests first. ctest keeps
# the times of its own runs in the same file afterwards; a folder that has them keeps them.
# Tests missing from the list start after those on it; the times only order the runs.
#   tests/support/seed-test-costs.sh <build-dir>
set -euo pipefail
cost_file="$1/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$cost_file" ]; then
  mkdir -p "$(dirname "$cost_file")"
  cp "$(dirname "$0")/test-costs.txt" "$cost_file"
fi
