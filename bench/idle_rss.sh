#!/bin/sh
# Resident memory and wake-ups of an idle daemon at security level 0 after its main road: runs
# the whole-program test (private namespaces, the test's own agent tree, configuration and
# loopback server, nothing of the machine's) in which the daemon runs its first hardware scan,
# plugs in and uploads the result, then holds it idle for 60 seconds with no command due and
# prints its VmRSS and how often its busiest thread woke (about 2 minutes).
# Usage: bench/idle_rss.sh [build-dir]
set -eu
build=${1:-build-out}
"$build/agent/core/agent_core_tests" --gtest_filter=ZelagentRoad.FirstScanPlugInUploadThenIdle | grep -E "idle daemon|SKIPPED|FAILED|PASSED"
