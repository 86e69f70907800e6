# The sample web service for the scripts that run the library against it
# (run-sample, soak, bench-measure). Sourced, not run:
#   . scripts/lib/sandbox.sh
#
# start_sandbox VAR PROGRAM OUT ERR [OPTION...]
#   Starts PROGRAM (a built quorvane-sandbox) in the background on a free
#   port of 127.0.0.1 with the OPTIONs, its standard output going to the
#   file OUT and its standard error to ERR, and waits until it has written
#   its base URL, the first line of OUT: then sets the variable VAR to that
#   URL and returns 0. The service is stopped by stop_sandboxes. When it
#   ends, or names no URL within 30 s, prints ERR and returns 1.
# stop_sandboxes
#   Ends every service start_sandbox started and waits for each; for the
#   caller's EXIT trap.

sandbox_pids=()

start_sandbox() {
  # Locals of their own names: VAR may name any variable of the caller.
  local _sandbox_var=$1 _sandbox_out=$3 _sandbox_err=$4 _sandbox_url="" _sandbox_pid
  "$2" --port 0 "${@:5}" >"$_sandbox_out" 2>"$_sandbox_err" &
  _sandbox_pid=$!
  sandbox_pids+=("$_sandbox_pid")
  # Polled: the service writes the URL once it listens.
  for _ in $(seq 300); do
    # A whole line only: read fails on a line still without its end.
    IFS= read -r _sandbox_url <"$_sandbox_out" && break
    _sandbox_url=""
    kill -0 "$_sandbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  case "$_sandbox_url" in
    http://* | https://*) ;;
    *)
      cat "$_sandbox_err" >&2
      echo "${0##*/}: the sample web service did not start" >&2
      return 1
      ;;
  esac
  printf -v "$_sandbox_var" '%s' "$_sandbox_url"
}

stop_sandboxes() {
  local _sandbox_pid
  for _sandbox_pid in "${sandbox_pids[@]}"; do
    kill "$_sandbox_pid" 2>/dev/null || true
    wait "$_sandbox_pid" 2>/dev/null || true
  done
  sandbox_pids=()
}
