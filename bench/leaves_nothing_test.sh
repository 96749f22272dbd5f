#!/usr/bin/env bash
# Runs each network benchmark once briefly, and once stopped by SIGTERM and by SIGINT while it
# runs, each time in a TMPDIR of its own; afterwards no process may be left that inherited that
# TMPDIR (a peer), and the TMPDIR must be empty (no scratch directory).
# Usage: leaves_nothing_test.sh <work dir> <benchmark> <filter> [<benchmark> <filter>]...
set -u
work=$1
shift
# On the memory file system where there is one, as the benchmarks' own scratch files.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=$work
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Processes other than this script's whose environment holds TMPDIR below the directory.
left_processes() {
  local dir=$1 p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -q "^TMPDIR=$dir\(/\|$\)" && echo "${p#/proc/}"
  done
}

check() {
  local what=$1 dir=$2 pids
  pids=$(left_processes "$dir")
  if [ -n "$pids" ]; then
    fail "$what: processes left: $(for p in $pids; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
    kill -KILL $pids 2>/dev/null
  fi
  if [ -n "$(find "$dir" -mindepth 1 -maxdepth 1)" ]; then
    fail "$what: left in TMPDIR: $(find "$dir" -mindepth 1 | head -5 | tr '\n' ' ')"
  fi
  rm -rf "$dir"
}

while [ $# -ge 2 ]; do
  bench=$1 filter=$2
  shift 2
  name=$(basename "$bench")

  dir=$(mktemp -d "$base/benchleft-XXXXXX")
  TMPDIR=$dir "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.01 >"$work/$name.out" 2>&1
  rc=$?
  [ $rc -eq 0 ] || fail "$name: exit status $rc: $(tail -3 "$work/$name.out")"
  grep -q "$filter" "$work/$name.out" || fail "$name: nothing ran for $filter"
  check "$name" "$dir"

  for sig in TERM INT; do
    dir=$(mktemp -d "$base/benchleft-XXXXXX")
    # Long enough to be still running when the signal comes.
    TMPDIR=$dir "$bench" --benchmark_filter="$filter" --benchmark_min_time=60 --benchmark_repetitions=100 \
      >"$work/$name.$sig.out" 2>&1 &
    pid=$!
    # Running once it has made something below its scratch root.
    for _ in $(seq 300); do
      [ -n "$(find "$dir" -mindepth 2 -maxdepth 2 2>/dev/null | head -1)" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    sleep 0.5
    kill -s $sig $pid 2>/dev/null || fail "$name SIG$sig: ended before the signal"
    wait $pid
    rc=$?
    want=$((128 + $(kill -l $sig)))
    [ $rc -eq $want ] || fail "$name SIG$sig: exit status $rc, not $want: $(tail -3 "$work/$name.$sig.out")"
    check "$name SIG$sig" "$dir"
  done
done
[ $failures -eq 0 ] && echo "all benchmarks left nothing behind"
exit $((failures > 0))
