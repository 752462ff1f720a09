#!/usr/bin/env bash
# Runs one end-to-end test file, and runs it once more if it fails: these tests drive GTK dialogs
# with xdotool and a real window under Xvfb, which is timing-sensitive on a loaded machine. No other
# kind of test is retried. A retry is printed here and recorded in $TARNWICK_E2E_RETRIES, which
# `make test` lists at the end, so a test that needed one is seen even when it then passed.
#   retry_once.sh NAME COMMAND...
set -u
name=$1
shift
"$@" && exit 0
echo "e2e: ${name} failed on its first run; running it once more"
[ -n "${TARNWICK_E2E_RETRIES:-}" ] && echo "${name}" >>"${TARNWICK_E2E_RETRIES}"
exec "$@"
