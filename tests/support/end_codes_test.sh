#!/usr/bin/env bash
# A test program ends with 77 (shown by ctest as skipped) exactly when every test it ran skipped
# itself: one that passed gives 0, one that failed 1, even beside skipped ones.
# Usage: end_codes_test.sh PROBE
set -u
probe="$1"
status=0
expect() {
    local want="$1" filter="$2" fail="$3"
    local got
    if [ -n "$fail" ]; then
        TAVO_PROBE_FAIL=1 GTEST_FILTER="$filter" "$probe" > /dev/null 2>&1
    else
        GTEST_FILTER="$filter" "$probe" > /dev/null 2>&1
    fi
    got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: filter $filter${fail:+ with a failure} ended with $got, not $want"
        status=1
    fi
}
expect 77 'Probe.Skip*' ''
expect 77 'Probe.Skip*:Probe.Fails' ''
expect 0 '*' ''
expect 1 'Probe.Skip*:Probe.Fails' yes
expect 1 '*' yes
expect 0 'Nothing.Matches' ''
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
