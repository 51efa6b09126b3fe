#!/usr/bin/env bash
# scripts/count-results, fed saved output of each kind of part of
# scripts/test: the counts it prints are the ones the output holds.
#   count_results_check.sh COUNT-RESULTS
set -uo pipefail
count=$1
failures=0
expect() { # label, status, wanted counts; the output on standard input
  local got
  got=$("$count" "$2")
  if [ "$got" != "$3" ]; then
    echo "count_results_check: $1: got '$got', wanted '$3'" >&2
    failures=$((failures + 1))
  fi
}

expect "ctest, all passed" 0 "298 0" <<'LOG'
297/298 Test #12: Dialogue.EarlyEnds .......   Passed    0.30 sec
298/298 Test #13: Dialogue.CompleteRunWithReadyMadeBitmap .......   Passed    0.21 sec

100% tests passed, 0 tests failed out of 298

Total Test time (real) =  61.20 sec
LOG

expect "ctest, some failed" 8 "108 3" <<'LOG'
 94/111 Test #251: MakeCommand.PictureThatIsNoJpegBecomesOne ....***Failed    0.30 sec
97% tests passed, 3 tests failed out of 111

Total Test time (real) =  10.14 sec

The following tests FAILED:
	  3 - DialogueAtATerminal.AsksAgainAfterAMistake (Failed)
	213 - Dialogue.RefusesPathsThatCannotNameTheDatabases (Failed)
	251 - MakeCommand.PictureThatIsNoJpegBecomesOne (Failed)
Errors while running CTest
LOG

expect "one test failed" 8 "0 1" <<'LOG'
0% tests passed, 1 tests failed out of 1
LOG

expect "the browser test" 1 "2 1" <<'LOG'
build-web: the page
ok   Download all gives make's databases byte for byte
FAIL an edited caption is counted and gives make --caption's database
     AssertionError: bytes differ
ok   the page made no network request and raised no error
1 failed
LOG

# The Windows part: its suite under Wine, then checks without counts.
expect "tests passed, a later step failed" 1 "4 1" <<'LOG'
== Windows build: 80 s ==
100% tests passed, 0 tests failed out of 4
windows_e2e: 1 failures
LOG

expect "no counts, succeeded" 0 "1 0" <<'LOG'
the packaged kvref makes the same databases
LOG

expect "no counts, failed" 1 "0 1" <<'LOG'
CMake Error at CMakeLists.txt:10 (project):
ninja: build stopped: subcommand failed.
LOG

expect "nothing printed, failed" 2 "0 1" </dev/null

[ $failures -eq 0 ] || exit 1
echo "count_results_check: the counts of every kind of part"
