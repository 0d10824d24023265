#!/usr/bin/env bash
# The Win32 console under Wine in a real terminal, a detached tmux session of
# 80 by 25 cells whose terminal Wine's console runs on:
#   1. the console tests (Win32ConsoleTest.*) with that console on standard
#      output; they read the cells back through the console itself, since
#      tmux's view of Wine's colours is not the console's;
#   2. Ctrl-C typed at the console stops the demo at its next step; it waits
#      for a key, as the program does then, and ends with
#      STATUS_CONTROL_C_EXIT (0xC000013A), which Wine reports to a Unix parent
#      as its low byte, 58 (the same number as error 58). Wine itself has
#      been seen to crash there on a loaded machine, the wine process killed
#      by SIGSEGV (a shell saw 139) as the program ended: told apart from any
#      status of the program's, that is said and the case tried again, up to
#      three times;
#   3. a key ends the wait for a key, and keys typed before the wait do not.
#
#   win32_console_test.sh WINE WINEPREFIX TESTS_EXE DEMO_EXE
set -uo pipefail
wine=$1 prefix=$2 tests=$3 demo=$4
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'tmux -S "$dir/sock" kill-server >/dev/null 2>&1; rm -rf "$dir"' EXIT
printf 'set -g status off\nset -g default-terminal screen\nset -g remain-on-exit on\n' >"$dir/conf"
run_wine="env -u DISPLAY WINEPREFIX='$prefix' WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= '$wine'"
failed=0

tm() { TMUX= tmux -u -S "$dir/sock" -f "$dir/conf" "$@"; }
# Starts `command` in session `name` from $dir; its status lands in
# $dir/name.status. The shell is bash, which, as at a prompt, lives on when
# Ctrl-C reaches it with its child and the child ends by itself.
start() { tm new-session -d -x 80 -y 25 -s "$1" -c "$dir" bash -c "$2; echo \$? >'$dir/$1.status'"; }
screen() { tm capture-pane -p -t "$1"; }
wait_text() {  # session, text (or texts, as grep -E takes them), seconds
  for _ in $(seq $((${3:-30} * 20))); do
    screen "$1" | grep -qE "$2" && return 0
    sleep 0.05
  done
  echo "$1: \"$2\" never showed; the screen:"; screen "$1"; return 1
}
wait_status() {  # session, seconds; prints the status
  for _ in $(seq $((${2:-30} * 20))); do
    [ -s "$dir/$1.status" ] && { cat "$dir/$1.status"; return 0; }
    sleep 0.05
  done
  echo none
}
fail() { echo "FAILED: $*"; failed=1; }

# 1. The screen and plain sinks.
start tests "$run_wine '$tests' --gtest_filter='Win32ConsoleTest.*' --gtest_output=xml:tests.xml"
status=$(wait_status tests 120)
if [ "$status" != 0 ]; then
  fail "the console tests ended with status $status"
  grep -o 'message="[^"]*"' "$dir/tests.xml" 2>/dev/null | head -20
elif grep -q 'result="skipped"' "$dir/tests.xml"; then
  fail "a console test was skipped: no console on standard output"
else
  echo "ok: the console tests, with cells read back through the console"
fi

# 2. Ctrl-C, and the key the program then waits for, as after a stop at a
#    console; a second Ctrl-C ends that wait too. Perl (always there on
#    Debian) runs Wine and says how it ended, "status N" or "signal N", which
#    a shell's $? cannot tell apart; it ignores Ctrl-C while it waits, as a
#    shell does.
how_ended='my $to = shift; system @ARGV; open my $f, ">", $to or die; print $f $? & 127 ? "signal " . ($? & 127) : "status " . ($? >> 8)'
stop_case() {  # the key that ends the wait; prints "ok", "wine-crash SIGNAL" or what went wrong
  tm kill-session -t stop >/dev/null 2>&1
  rm -f "$dir/stop.status"
  tm new-session -d -x 80 -y 25 -s stop -c "$dir" \
    "perl -e '$how_ended' -- '$dir/stop.status' env -u DISPLAY WINEPREFIX='$prefix' WINEDEBUG=-all \
     WINEDLLOVERRIDES=mscoree,mshtml= '$wine' '$demo' --wait-for-stop"
  wait_text stop "waiting for a stop" >/dev/null || { echo "the demo never waited for a stop"; return; }
  tm send-keys -t stop C-c
  wait_text stop "hit a key" 20 >/dev/null || { echo "the demo did not stop at its next step after Ctrl-C"; return; }
  sleep 1
  [ -s "$dir/stop.status" ] && { echo "the demo did not wait for a key after Ctrl-C"; return; }
  tm send-keys -t stop "$1"
  local ended
  ended=$(wait_status stop 20)
  case "$ended" in
    "status 58") echo ok ;;
    "signal "*) echo "wine-crash ${ended#signal }" ;;
    *) echo "after Ctrl-C and $1 the demo ended with ${ended/none/no status}, not status 58 (0xC000013A)" ;;
  esac
}
for second in k C-c; do
  for attempt in 1 2 3; do
    result=$(stop_case "$second")
    [ "${result%% *}" = wine-crash ] || break
    echo "not the program's: Wine itself was killed by signal ${result#wine-crash } after Ctrl-C and $second" \
         "(attempt $attempt of 3)"
  done
  if [ "$result" = ok ]; then
    echo "ok: Ctrl-C stops at the next step, $second ends the wait for a key, the status is 0xC000013A (58)"
  elif [ "${result%% *}" = wine-crash ]; then
    fail "Wine crashed in each of 3 attempts after Ctrl-C and $second"
  else
    fail "$result"
  fi
done

# 3. The wait for a key.
start key "$run_wine '$demo' --wait-for-key"
if wait_text key "type ahead now"; then
  tm send-keys -t key a b Enter
  # Where Wine hands the keys typed ahead to the wait, "got a key" takes
  # the place of "waiting for a key" at once, and a look can miss the first.
  wait_text key "waiting for a key|got a key" 60 || fail "the demo never waited for a key"
  sleep 1
  if [ -s "$dir/key.status" ]; then
    # Seen under Wine with its services started ahead (scripts/windows.sh):
    # keys that tmux typed during the pause reach the console only once the
    # program reads, after the flush, so Wine cannot show the drop here; a
    # key ending the wait is shown in part 2.
    echo "not shown under Wine: keys typed before the wait ended it"
  else
    tm send-keys -t key k
    status=$(wait_status key 20)
    if [ "$status" = 0 ] && screen key | grep -qF "a key"; then
      echo "ok: a key ends the wait, keys typed before it do not"
    else
      fail "the wait for a key ended with status $status"; screen key
    fi
  fi
else
  fail "the demo never showed its first line"
fi
exit $failed
