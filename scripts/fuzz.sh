#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang, in build-fuzz) and runs each for
# a while, several at once. Any finding fails the run.
#
#   bash scripts/fuzz.sh [seconds per target, default 600] [target ...]
#
# JOBS caps how many targets run at once (default: the number of cores). Each
# target starts from its seeds in fuzz/corpus/<target> and keeps what it learns in
# build-fuzz/corpus/<target>; a finding's input lands in build-fuzz/findings/<target>,
# its output in build-fuzz/logs/<target>.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${1:-600}"
shift || true
jobs="${JOBS:-$(nproc)}"
build="$root/build-fuzz"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for folder in fuzz/corpus/*/; do targets+=("$(basename "$folder")"); done
fi

cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/logs" "$build/tmp"
# The installer target unpacks archives under here.
export TMPDIR="$build/tmp"

# One target: a non-zero exit (a crash, a sanitizer report, an input slower than
# the timeout, memory past the limit) is a finding.
run_one() {
  local name="$1"
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  # Deep nesting needs long inputs; the other targets start at libFuzzer's 4096 bytes.
  local long=()
  [ "$name" = json ] && long=(-max_len=262144)
  # The page-message target's app writes a line for every message with a wrong
  # invoke key; those lines are left out of the log.
  set +e
  "$build/fuzz_$name" "$build/corpus/$name" "fuzz/corpus/$name" \
    "${long[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" 2>&1 |
    grep -v '^weft: dropped a page message with a wrong invoke key' >"$build/logs/$name.log"
  echo "${PIPESTATUS[0]}" >"$build/logs/$name.status"
  set -e
}

running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '%-10s %10s %8s %8s %8s  %s\n' target exec/s cov ft corpus result
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  status="$(cat "$build/logs/$name.status")"
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corpus="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  result=ok
  if [ "$status" != 0 ]; then
    result="FINDING (exit $status), see $log"
    failed=1
  fi
  printf '%-10s %10s %8s %8s %8s  %s\n' "$name" "${speed:--}" "${cov:--}" "${ft:--}" \
    "${corpus:--}" "$result"
done
if [ "$failed" != 0 ]; then
  for name in "${targets[@]}"; do
    [ "$(cat "$build/logs/$name.status")" = 0 ] && continue
    echo "== $name"
    grep -E -A 30 'ERROR|==[0-9]+==|deadly signal|panicked' "$build/logs/$name.log" | head -n 60 || true
    ls "$build/findings/$name"
  done
fi
exit "$failed"
