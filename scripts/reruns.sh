#!/usr/bin/env bash
# Prints, a line each, the tests that CTest's output (with --repeat until-pass) shows failing once
# and passing later. Usage: scripts/reruns.sh CTEST_OUTPUT
set -euo pipefail
# A result line: "12/200 Test #12: Name ....   Passed  1.0 sec"; a rerun's has no "12/200".
awk '
  match($0, /Test +#[0-9]+: [^ ]+/) {
    name = substr($0, RSTART, RLENGTH); sub(/Test +#[0-9]+: /, "", name)
    if ($0 ~ /\*\*\*|Not Run/) failed[name] = 1
    else if ($0 ~ / Passed / && (name in failed)) passed_later[name] = 1
  }
  END { for (name in passed_later) print "   " name }
' "$1" | sort
