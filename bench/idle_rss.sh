#!/bin/sh
# Resident memory and wake-ups of an idle daemon at security level 0: runs the whole-program
# idle test (private namespaces, the test's own agent tree and configuration, nothing of the
# machine's), which holds the daemon idle for 60 seconds and prints its VmRSS and how often its
# signal-listener thread woke. Usage: bench/idle_rss.sh [build-dir]
set -eu
build=${1:-build-out}
"$build/agent/core/agent_core_tests" --gtest_filter=ZelagentProgram.IdleDaemonSleeps | grep -E "idle daemon|SKIPPED|FAILED|PASSED"
