#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the application. Arguments are passed
# on (./run.sh --doctor-job <job.json> runs a job headless). Without a display and without
# arguments it runs the example job examples/jobs/quick-look.json headless instead, prints
# its response and names its run folder.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
ORBANTIS_BUILD_TARGET=ORBANTIS_Standalone ./scripts/build.sh build Release

app=build/ORBANTIS_artefacts/Release/Standalone/ORBANTIS
if [ -n "${DISPLAY:-}" ] || [ "$#" -gt 0 ]; then
  exec "$app" "$@"
fi

echo "No display: running the example job examples/jobs/quick-look.json headless." >&2
response=$("$app" --doctor-job examples/jobs/quick-look.json)
printf '%s\n' "$response"
folder=$(printf '%s' "$response" | sed -n 's/.*"outDir": "\([^"]*\)".*/\1/p')
echo "Run folder: ${folder:-none (see the response)}" >&2
