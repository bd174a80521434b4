#!/usr/bin/env bash
# For every installed plug-in that has audio in and out, prints one line with three results:
# - the workbench: the plug-in loaded, prepared, run for a few blocks and released as the
#   workbench does it (the application's trial child, --kestrin-plugin-trial): "loads", the
#   load's error, or "WOULD CRASH THE WORKBENCH" / "WOULD FREEZE THE WORKBENCH" when that
#   ended or hung the process (the workbench refuses such a plug-in after its own test run);
# - with a display (DISPLAY set), the plug-in's own editor as the trial child opened it:
#   "opened", "did not open", "crashed" or "froze" (the last three get the generic editor in
#   the workbench), or "none" when it has none or there is no display;
# - a batch job rendering 0.5 s of pink noise through it: "rendered", or the job's error; a
#   job that ends without a response (which should never happen) is "NO RESPONSE".
#   scripts/plugin-sweep.sh [application] [bundle...]
# The application defaults to the Release build's; the bundles to every ".lv2" and ".vst3"
# bundle of the standard plug-in folders. Each bundle is inspected by the application's own
# scanner child. Everything is written into a temporary folder that is removed at the end.
# Exits with 1 when a plug-in would have crashed or frozen the workbench or a job gave no
# response. Not part of CI: it runs every installed plug-in's code.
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

rendered=0 failed=0 silent=0 loads=0 refused=0 fatal=0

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

    # The workbench's way: load, prepare, a few blocks, release, in a process of its own.
    trial="$work/trial.xml"
    rm -f "$trial"
    (cd "$work" && timeout 90 "$app" --kestrin-plugin-trial "$bundle" "$identifier" "$trial" >/dev/null 2>&1)
    code=$?

    # With a display the trial also opens the plug-in's own editor for a second (the result
    # says "probing" while it does): what it did is the second result.
    editor=$([ -s "$trial" ] && /usr/bin/python3 -c '
import sys, xml.etree.ElementTree as tree
print(tree.parse(sys.argv[1]).getroot().get("editor", "none"))' "$trial" 2>/dev/null)
    editor=${editor:-none}

    if [ "$editor" = probing ]; then
      [ "$code" -eq 124 ] && editor="froze (the generic editor is shown)" || editor="crashed (code $code; the generic editor is shown)"
      code=0
    elif [ "$editor" = failed ]; then
      editor="did not open (the generic editor is shown)"
    fi

    if [ "$code" -eq 124 ]; then
      workbench="WOULD FREEZE THE WORKBENCH (still loading after 90 s)"
    elif [ "$code" -gt 128 ]; then
      workbench="WOULD CRASH THE WORKBENCH (signal $((code - 128)) while loading)"
    elif [ "$code" -ne 0 ] || [ ! -s "$trial" ]; then
      workbench="WOULD CRASH THE WORKBENCH (the process ended with code $code while loading)"
    else
      workbench=$(/usr/bin/python3 - "$trial" <<'EOF'
import sys, xml.etree.ElementTree as tree
error = tree.parse(sys.argv[1]).getroot().get("error", "")
print("loads" if error == "" else "refused: " + error)
EOF
)
    fi

    case "$workbench" in
      loads) loads=$((loads + 1)) ;;
      WOULD*) fatal=$((fatal + 1)) ;;
      *) refused=$((refused + 1)) ;;
    esac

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

    echo "$name ($(basename "$bundle")): workbench: $workbench; own editor: $editor; job: $line"
    rm -rf "$work/out"
  done <<< "$plugins"
done

echo "plugin-sweep: workbench: $loads load, $refused refused with an error, $fatal would crash or freeze it;" \
     "jobs: $rendered rendered, $failed with an error, $silent without a response"
[ "$silent" -eq 0 ] && [ "$fatal" -eq 0 ]
