#!/usr/bin/env bash
# Runs one end-to-end test file, and runs it once more if it fails: these tests drive GTK dialogs
# with xdotool and a real window under Xvfb, which is timing-sensitive on a loaded machine. No other
# kind of test is retried. A retry is printed here and recorded in $TARNWICK_E2E_RETRIES, which
# `make test` lists at the end, so a test that needed one is seen even when it then passed.
# The output of the program, the driver and the X server of each run goes to
# $TARNWICK_E2E_ARTIFACTS/logs/NAME/run-N; it is kept only for a run that failed.
#   retry_once.sh NAME COMMAND...
set -u
name=$1
shift
logs="${TARNWICK_E2E_ARTIFACTS:-e2e-artifacts}/logs/${name}"
rm -rf "${logs}"

# run N: one run with its output folder; the folder goes when the run passes.
run() {
  export TARNWICK_E2E_LOGS="${logs}/run-$1"
  "${@:2}" && { rm -rf "${TARNWICK_E2E_LOGS}"; return 0; }
  echo "e2e: ${name}: the output of the program and the driver is kept in ${TARNWICK_E2E_LOGS}"
  return 1
}

run 1 "$@" && { rm -rf "${logs}"; exit 0; }
echo "e2e: ${name} failed on its first run; running it once more"
[ -n "${TARNWICK_E2E_RETRIES:-}" ] && echo "${name}" >>"${TARNWICK_E2E_RETRIES}"
run 2 "$@"
