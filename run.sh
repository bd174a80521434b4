#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the application. Arguments are passed
# on untouched and the application starts in the caller's folder, so relative paths in them
# (./run.sh --doctor-job myjob.json) and in a job are taken from there. Without a display and
# without arguments it runs the example job examples/jobs/quick-look.json headless instead,
# prints its response and names its run folder (under the repository's build/job-runs).
set -euo pipefail
repository=$(cd "$(dirname "$0")" && pwd)

# Setting up and building happen inside the repository, in a subshell: the caller's folder is
# kept for the application. What they print goes to standard error, so that standard output
# holds only what the application prints (a job's response, for `| jq`).
(
  cd "$repository"
  ./scripts/install-deps.sh
  ORBANTIS_BUILD_TARGET=ORBANTIS_Standalone ./scripts/build.sh build Release
) >&2

app="$repository/build/ORBANTIS_artefacts/Release/Standalone/ORBANTIS"
if [ -n "${DISPLAY:-}" ] || [ "$#" -gt 0 ]; then
  exec "$app" "$@"
fi

echo "No display: running the example job examples/jobs/quick-look.json headless." >&2
response=$(cd "$repository" && "$app" --doctor-job examples/jobs/quick-look.json)
printf '%s\n' "$response"
folder=$(printf '%s' "$response" | sed -n 's/.*"outDir": "\([^"]*\)".*/\1/p')
echo "Run folder: ${folder:-none (see the response)}" >&2
