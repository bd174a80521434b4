# Sourced by the test servers' scripts.
# stop_server <pid file>: stops the process whose pid the file holds — asked first, killed after
# 5 s — and removes the file. Nothing happens without the file or its process.
stop_server() {
  local pid_file=$1
  if [ -f "$pid_file" ]; then
    local pid
    pid=$(cat "$pid_file")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    fi
    rm -f "$pid_file"
  fi
}
