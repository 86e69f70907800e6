#!/usr/bin/env bash
# scripts/test runs every stage it names: when the script of one is missing
# or has lost its run bit, it fails at once, naming that script, before any
# stage has run (a stage left out in silence would pass untested code).
# Each row is a copy of scripts/test among stand-ins for the scripts it
# names, which only note that they ran.
#   test_stages.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: test_stages.sh SOURCE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-test-stages.XXXXXX")
trap 'rm -rf "$work"' EXIT

stages=$(grep -o 'scripts/[a-z0-9-]*' "$src/scripts/test" | grep -vx scripts/test | sort -u)
[ -n "$stages" ] || { echo "no stage scripts named in scripts/test" >&2; exit 1; }

status=0
for stage in $stages; do
  for fault in missing unrunnable; do
    tree=$work/${stage#scripts/}-$fault
    mkdir -p "$tree/scripts"
    cp "$src/scripts/test" "$tree/scripts/test"
    for script in $stages; do
      printf '#!/bin/sh\necho %s >>"%s/ran"\n' "$script" "$tree" >"$tree/$script"
      chmod +x "$tree/$script"
    done
    case "$fault" in
      missing) rm "$tree/$stage" ;;
      unrunnable) chmod -x "$tree/$stage" ;;
    esac
    if (cd "$tree" && scripts/test) >"$tree/out" 2>&1; then
      echo "FAIL $stage $fault: scripts/test passed" >&2
      status=1
    elif ! grep -q "^test: cannot run $stage " "$tree/out"; then
      echo "FAIL $stage $fault: no message naming $stage:" >&2
      sed 's/^/  /' "$tree/out" >&2
      status=1
    elif [ -e "$tree/ran" ]; then
      echo "FAIL $stage $fault: ran before failing: $(tr '\n' ' ' <"$tree/ran")" >&2
      status=1
    else
      echo "ok $stage $fault"
    fi
  done
done
exit "$status"
