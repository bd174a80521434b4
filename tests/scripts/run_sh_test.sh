#!/usr/bin/env bash
# ./run.sh from another folder, with a job file and an outDir given relative to that folder, as a
# user with other cache folders (a fresh HOME and XDG_CACHE_HOME) would run it: the job is found
# and writes its run folder there, and a current build is neither configured again nor compiled.
# npm is replaced by a stand-in that fails, so nothing is fetched either.
#   run_sh_test.sh <repository>      (its build/ folder must be a current Release build)
set -uo pipefail
repository=${1:?repository}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/caller/jobs" "$work/home" "$work/cache"
printf '#!/bin/sh\necho "npm was asked" >&2\nexit 1\n' > "$work/bin/npm"
chmod +x "$work/bin/npm"
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

cat > "$work/caller/jobs/relative.json" <<'JSON'
{
  "sessionId": "relative_paths",
  "generateSignal": {"type": "tail_decay"},
  "export": {"outDir": "runs"}
}
JSON

cache_before=$(stat -c %Y "$repository/build/CMakeCache.txt")
(
  cd "$work/caller"
  PATH="$work/bin:$PATH" HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
    XDG_CONFIG_HOME="$work/home/.config" \
    "$repository/run.sh" --doctor-job jobs/relative.json >"$work/out" 2>"$work/err"
)
status=$?
sed 's/^/  run.sh: /' "$work/err" | head -n 40

check "run.sh succeeds" '[ "$status" -eq 0 ]'
check "the job is found from the caller's folder and succeeds" 'grep -q "\"status\": \"ok\"" "$work/out"'
check "the relative outDir is taken from the caller's folder" \
  '[ -f "$work/caller/runs/relative_paths/response.json" ] && grep -q "\"outDir\": \"$work/caller/runs/relative_paths\"" "$work/out"'
check "nothing is written under the repository's name for the job" '[ ! -e "$repository/runs/relative_paths" ]'
check "the current build is not configured again" \
  '[ "$(stat -c %Y "$repository/build/CMakeCache.txt")" = "$cache_before" ] && ! grep -qi "configuring\|re-running cmake" "$work/err" "$work/out"'
check "nothing is compiled or linked" '! grep -q "Building \|Linking " "$work/err" "$work/out"'
check "nothing is fetched" '! grep -q "npm was asked\|fetch-onnxruntime" "$work/err"'

exit $((failures > 0))
