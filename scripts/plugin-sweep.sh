#!/usr/bin/env bash
# Renders 0.5 s of pink noise through every installed plug-in that has audio in and out, one
# batch job each, and prints one line per plug-in: "rendered", or the job's error. A job that
# ends without a response (which should never happen) is printed as "NO RESPONSE".
#   scripts/plugin-sweep.sh [application] [bundle...]
# The application defaults to the Release build's; the bundles to every ".lv2" and ".vst3"
# bundle of the standard plug-in folders. Each bundle is inspected by the application's own
# scanner child. Everything is written into a temporary folder that is removed at the end.
# Not part of CI: it runs every installed plug-in's code.
set -uo pipefail
cd "$(dirname "$0")/.."

app=${1:-build/ORBANTIS_artefacts/Release/Standalone/ORBANTIS}
shift $(( $# > 0 ? 1 : 0 ))
[ -x "$app" ] || { echo "plugin-sweep: no application at $app (build it first)" >&2; exit 2; }
app=$(realpath "$app")

work=$(mktemp -d "${TMPDIR:-/tmp}/plugin-sweep.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KESTRIN_PLUGIN_CATALOG_DIR="$work/catalogue"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

if [ $# -gt 0 ]; then
  bundles=("$@")
else
  mapfile -t bundles < <(for folder in "$HOME/.lv2" /usr/lib/lv2 /usr/local/lib/lv2 "$HOME/.vst3" /usr/lib/vst3 /usr/local/lib/vst3; do
    [ -d "$folder" ] && find "$folder" -maxdepth 4 \( -name '*.lv2' -o -name '*.vst3' \) -type d -prune
  done | sort)
fi

rendered=0 failed=0 silent=0

for bundle in "${bundles[@]}"; do
  scan="$work/scan.xml"
  rm -f "$scan"

  if ! timeout 60 "$app" --kestrin-plugin-scan "$bundle" "$scan" >/dev/null 2>&1 || [ ! -s "$scan" ]; then
    echo "$(basename "$bundle"): the bundle could not be inspected"
    continue
  fi

  # One line per effect with audio in and out: identifier, tab, name.
  plugins=$(/usr/bin/python3 - "$scan" <<'EOF'
import sys, xml.etree.ElementTree as tree
for plugin in tree.parse(sys.argv[1]).getroot().iter("PLUGIN"):
    a = plugin.attrib
    if a.get("isInstrument", "0") not in ("1", "true") and int(a.get("numInputs", "0")) > 0 and int(a.get("numOutputs", "0")) > 0:
        print(a.get("file", "") + "\t" + a.get("name", ""))
EOF
)

  while IFS=$'\t' read -r identifier name; do
    [ -n "$identifier" ] || continue
    job="$work/job.json"
    /usr/bin/python3 - "$job" "$bundle" "$identifier" "$work/out" <<'EOF'
import json, sys
job, bundle, identifier, out = sys.argv[1:]
json.dump({"sessionId": "sweep",
           "sources": {"dryA": {"generateSignal": {"type": "pink_noise", "seconds": 0.5, "levelDb": -18}}},
           "pluginA": {"path": bundle, "pluginIdentifier": identifier},
           "render": {"tailSeconds": 0},
           "export": {"outDir": out}}, open(job, "w"))
EOF
    response=$(cd "$work" && timeout 300 "$app" --doctor-job "$job" 2>/dev/null | tail -n 1)
    line=$(printf '%s' "$response" | /usr/bin/python3 -c '
import json, sys
try:
    r = json.loads(sys.stdin.read())
except Exception:
    print("NO RESPONSE"); sys.exit()
print("rendered" if r.get("status") == "ok" else "error: " + str(r.get("error", "")))')

    case "$line" in
      rendered) rendered=$((rendered + 1)) ;;
      "NO RESPONSE") silent=$((silent + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac

    echo "$name ($(basename "$bundle")): $line"
    rm -rf "$work/out"
  done <<< "$plugins"
done

echo "plugin-sweep: $rendered rendered, $failed with an error, $silent without a response"
[ "$silent" -eq 0 ]
