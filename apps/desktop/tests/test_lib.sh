# Shared by the desktop's shell tests (sourced, not run).

# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local limit=$1; shift
  for ((i = 0; i < limit * 10; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Whether the process $1 still runs.
running() { kill -0 "$1" 2>/dev/null; }
