#!/usr/bin/env bash
# The long kill runs: a thousand `quarn backup`s killed at random moments while retention removes
# older snapshots, a thousand deletes for good and a thousand restores (over a played world, as a
# new world, and undos of a restore), each round checked: every listed snapshot equal, file by
# file, to the world it was made from, no world lost, the store beside the snapshots readable.
# They are the kill tests of the suite (ctest -L kill) with more rounds and larger worlds, run side
# by side, and the mixed run with them; each prints its seed (QUARN_TEST_SEED=N replays one) and a
# line of what it found.
#   scripts/kill-runs.sh [ROUNDS [FILES]]     (1000 rounds on worlds of 1000 small files by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUARN_BUILD_DIR:-build}"
[ -x "$build/quarn_tests" ] || { echo "no $build/quarn_tests: build first" >&2; exit 1; }
rounds="${1:-1000}"
export QUARN_KILL_FILES="${2:-1000}"
# Each run with its share of the rounds: the undos and the restores as new worlds add a snapshot or
# a world with each round that ends, so a tenth of them keeps their lists to compare short.
runs=(
  "KilledRemovalsTest.ABackupKilledWhileRetentionRemovesOlderSnapshotsListsOnlyWholeOnes 1"
  "KilledRemovalsTest.ADeleteForGoodKilledAnywhereLeavesItWholeOrUnlisted 1"
  "KilledJobsTest.ARestoreKilledAnywhereLosesNoPlayedWorld 1"
  "KilledRemovalsTest.ARestoreAsANewWorldKilledAnywhereShowsTheGameNoHalfWorld 10"
  "KilledRemovalsTest.TheUndoOfARestoreKilledAnywhereLosesNeitherWorld 10"
  "MixedJobsTest.EveryKindOfJobOnOneWorldAtOnceSomeKilledLeavesEveryListedSnapshotWhole 10"
)
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
echo "up to $rounds rounds each, worlds of $QUARN_KILL_FILES small files; logs in $logs while it runs"
pids=()
for entry in "${runs[@]}"; do
  read -r run share <<<"$entry"
  QUARN_KILL_ROUNDS=$((rounds / share)) "$build/quarn_tests" --gtest_filter="$run" >"$logs/$run.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!runs[@]}"; do
  read -r run share <<<"${runs[$i]}"
  wait "${pids[$i]}" || status=1
  echo "== $run"
  grep -E '^seed |rounds, |Failure|holds |\[  (PASSED|FAILED)  \]' "$logs/$run.log" | head -40 || true
done
exit $status
