#!/usr/bin/env bash
# Fuzzes every target of fuzz/ (or the ones named) with libFuzzer for a number of executions
# each and prints a table: executions, crashes, time and speed per target.
#
#   scripts/fuzz.sh [executions] [target...]     executions default to 10,000,000
#
# Each run starts from a scratch copy of the target's committed corpus (fuzz/corpus/<name>),
# so the repository stays as it is. FUZZ_JOBS=N runs N targets at once (default 1);
# FUZZ_WORKERS=N runs each target as N processes that share its corpus (libFuzzer picks up what
# the others find) and split its executions between them;
# FUZZ_MAX_SECONDS=S ends each target after S seconds if it has not reached its count. Logs and
# any crashing inputs land in build-fuzz/runs/<name>/; a crash is fixed in the code and its
# input then committed to the corpus, where the test command replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10000000}
[ $# -gt 0 ] && shift
jobs=${FUZZ_JOBS:-1}
workers=${FUZZ_WORKERS:-1}
time_limit=()
[ -n "${FUZZ_MAX_SECONDS:-}" ] && time_limit=(-max_total_time="$FUZZ_MAX_SECONDS")

scripts/install-deps.sh
# clang with libFuzzer and the sanitizer runtimes: only this script needs them.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_COMPILER=clang++ \
  -DNUV_FUZZ=ON -DNUV_BUILD_TESTS=OFF -DNUV_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target nuv_fuzzers --parallel "$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# Longest input per target: room for several records or lines of its format, small enough
# that every execution stays quick.
max_len() {
  case "$1" in
    session_frames | ovpn_output) echo 4096 ;;
    pppd_output | xl2tpd_output) echo 2048 ;;
    account_answers | ini_file) echo 512 ;;
    *) echo 1024 ;;
  esac
}

# The first worker logs to log, the others to log.2, log.3, …
worker_suffix() { [ "$1" -eq 1 ] || echo ".$1"; }

fuzz_one() {
  set +e  # a target that fails still gets its line in the table
  local name=$1
  local dir="$build/runs/$name"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -r "fuzz/corpus/$name/." "$dir/corpus/"
  local start end status=0
  start=$(date +%s.%N)
  local worker pids=() share
  for ((worker = 1; worker <= workers; worker++)); do
    share=$((runs / workers))
    [ "$worker" -eq "$workers" ] && share=$((runs - share * (workers - 1)))
    # A small quarantine and no allocation stacks keep AddressSanitizer's cost per execution
    # low; a crash's input, run again through its target alone, gives the full report.
    ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=8:malloc_context_size=0:${ASAN_OPTIONS:-}" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      nice -n 10 "$build/fuzz/fuzz_$name" -runs="$share" -max_len="$(max_len "$name")" -timeout=10 \
      -rss_limit_mb=2048 "${time_limit[@]}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
      "$dir/corpus" >"$dir/log$(worker_suffix "$worker")" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  end=$(date +%s.%N)
  local executed=0 crashes count
  for ((worker = 1; worker <= workers; worker++)); do
    count=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log$(worker_suffix "$worker")" |
      grep -o '[0-9]*$' | tail -1 || true)
    executed=$((executed + ${count:-0}))
  done
  # A slow unit is only a report (a hang past -timeout is written as timeout-*); one run alone
  # again tells whether it is slow or the machine was busy.
  crashes=$(find "$dir/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes=1
  echo "$name $executed $crashes $start $end $status" >"$dir/result"
}

for name in "${targets[@]}"; do
  [ -f "fuzz/targets/$name.cpp" ] || { echo "no fuzz target $name" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $name ($runs executions)"
  fuzz_one "$name" &
done
wait

failed=0
printf '\n| Target | Executions | Crashes | Time | Exec/s |\n|---|---:|---:|---:|---:|\n'
for name in "${targets[@]}"; do
  read -r _ executed crashes start end status <"$build/runs/$name/result"
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", e - s }')
  speed=$(awk -v n="$executed" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }')
  printf '| %s | %s | %s | %s s | %s |\n' "$name" \
    "$(printf "%'d" "$executed" 2>/dev/null || echo "$executed")" "$crashes" "$seconds" "$speed"
  [ "$crashes" -eq 0 ] || failed=1
done
[ "$failed" -eq 0 ] || echo "Crashes: see build-fuzz/runs/<target>/log and artifacts/" >&2
exit "$failed"
