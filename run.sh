#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the application.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
ORBANTIS_BUILD_TARGET=ORBANTIS_Standalone ./scripts/build.sh build Release

app=build/ORBANTIS_artefacts/Release/Standalone/ORBANTIS
if [ -n "${DISPLAY:-}" ] || [ "$#" -gt 0 ]; then
  exec "$app" "$@"
fi
echo "No display: starting ORBANTIS on a virtual one (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app"
