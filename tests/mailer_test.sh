#!/usr/bin/env bash
# Runs the examples of the README's "Running it from a mailer or cron" as
# written there, taken from the README itself so that they cannot drift. The
# paths they name are moved under a temporary directory ($root/var/...,
# $root/usr/local/...), and the built program stands in for the installed one.
#   mailer_test.sh hook  SOURCE_DIR BINARY
#       the wrapper from any current directory: status 0, 1, 2 and 58, stdout
#       kept from the caller, stderr and the status in the log;
#   mailer_test.sh binkd SOURCE_DIR BINARY
#       two binkd nodes on 127.0.0.1 with a session password; one sends pairs
#       through a flow file (tickets ahead of their data files, a data file
#       that makes the session last seconds, a name longer than 12
#       characters, a ticket without its data file), the other runs the
#       wrapper from both exec lines, while a loop runs the program by copy
#       and by rename; then the cron line. After every run of the loop no
#       ticket stands in TODIR without its whole data file and no partial file
#       of the mailer has moved; at the end every moved file is what was sent.
# Exit 77 means skipped (CTest's SKIP_RETURN_CODE).
set -uo pipefail

mode=$1 source_dir=$2 binary=$3
readme="$source_dir/README.md"
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

command -v flock >/dev/null 2>&1 || skip "flock is not installed (Debian: util-linux)"

root=$(mktemp -d "${TMPDIR:-/tmp}/vostrel-mailer-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  # A session the mailers forked may outlive them: each logs its process id,
  # and is stopped by it when it is still one of theirs.
  for pid in $(sed -n 's/^.* \[\([0-9]*\)\] .*/\1/p' "$root"/[ab]/binkd.log 2>/dev/null | sort -u); do
    grep -qF "$root/" "/proc/$pid/cmdline" 2>/dev/null && kill "$pid" 2>/dev/null
  done
  for _ in 1 2 3 4 5; do
    rm -rf "$root" 2>/dev/null && return
    sleep 0.2
  done
  rm -rf "$root"
}
trap cleanup EXIT

# The Nth fenced block of the section, its lines as written.
section_block() {
  awk -v want="$1" '
    /^### / { inside = ($0 == "### Running it from a mailer or cron") }
    inside && /^```/ { if (fence) { fence = 0 } else { fence = 1; n++ }; next }
    inside && fence && n == want { print }' "$readme"
}
# The Nth example of the manual's section, its roff escapes undone.
manual_block() {
  awk -v want="$1" '
    /^\.SH / { inside = ($0 == ".SH RUNNING IT FROM A MAILER OR CRON") }
    inside && /^\.EX/ { fence = 1; n++; next }
    inside && /^\.EE/ { fence = 0; next }
    inside && fence && n == want { print }' "$source_dir/docs/vostrel.1" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g'
}
# The README's paths, under $root.
relocate() { sed -e "s#/var/#$root/var/#g" -e "s#/usr/local/#$root/usr/local/#g"; }

wrapper=$(section_block 1)
setup=$(section_block 2)
exec_lines=$(section_block 3)
cron=$(section_block 4 | grep -v '^#')
[[ "$wrapper" == '#!/bin/sh'* ]] || fail "the section's first block is not the wrapper script"
[ "$(grep -c '^exec "' <<< "$exec_lines")" -eq 2 ] || fail "the section's third block is not two exec lines"
[ "$(wc -l <<< "$cron")" -eq 1 ] || fail "the section's fourth block is not one cron line"
[ -n "$(section_block 5)" ] && fail "the section has a fifth block that no test runs"
# The manual shows the same examples.
for n in 1 2 3 4 5; do
  [ "$(manual_block $n)" = "$(section_block $n)" ] \
    || fail "example $n of the manual's RUNNING IT FROM A MAILER OR CRON differs from the README's"
done

# The wrapper where the README saves it, its directories made as the README
# makes them, and the program where the wrapper's PATH finds it.
hook="$root/usr/local/bin/vostrel-hook"
mkdir -p "$root/usr/local/bin"
ln -s "$binary" "$root/usr/local/bin/vostrel"
relocate <<< "$wrapper" > "$hook"
# Without the mailer's user (no binkd here), the directories go to root.
getent passwd ftn >/dev/null || setup=$(sed 's/-o ftn -g ftn/-o root -g root/' <<< "$setup")
(set -e; eval "$(relocate <<< "$setup")") || fail "the setup commands failed"
[ -x "$hook" ] || fail "the wrapper is not executable after the setup"
inb="$root/var/spool/ftn/inb" tic="$root/var/spool/ftn/tic" log="$root/var/log/vostrel/vostrel.log"
work="$root/var/lib/vostrel"
mkdir -p "$inb"

ticket() {  # ticket FILE DATAFILE: a ticket naming DATAFILE
  printf 'Area TESTFILES\r\nOrigin 2:5020/1\r\nFile %s\r\nDesc a test file\r\nPw secret\r\n' "$2" > "$1"
}

case "$mode" in
hook)
  # Each case: what is in FROMDIR and TODIR, the arguments, the status, and
  # what the log must show of that run.
  run_case() {  # run_case NAME STATUS LOGTEXT ARGS...
    local name=$1 want=$2 text=$3 out status
    shift 3
    : > "$log"
    out=$(cd / && "$hook" "$@")
    status=$?
    [ "$status" -eq "$want" ] || fail "$name: status $status, not $want; log: $(cat "$log")"
    [ -z "$out" ] || fail "$name: the wrapper wrote to its standard output: $out"
    if [ -z "$text" ]; then
      [ ! -s "$log" ] || fail "$name: the wrapper logged a run: $(cat "$log")"
    else
      grep -qF -- "$text" "$log" || fail "$name: the log lacks \"$text\": $(cat "$log")"
    fi
    echo "$name: status $status"
  }
  ticket "$inb/a.tic" A.ZIP
  printf 'data' > "$inb/A.ZIP"
  run_case "a pair moves" 0 "vostrel $inb $tic: status 0" "$inb" "$tic"
  [ -f "$tic/a.tic" ] && [ -f "$tic/A.ZIP" ] || fail "the pair did not move"
  [ ! -e /TICINFO.DAT ] || fail "the listing was written in the caller's directory"
  run_case "one directory" 2 "usage: vostrel [--wait SECONDS] FROMDIR TODIR" "$inb"
  ticket "$inb/b.tic" B.ZIP
  printf 'new' > "$inb/B.ZIP"
  printf 'old' > "$tic/B.ZIP"
  run_case "a taken name" 58 "(error 58, File already exists)" "$inb" "$tic"
  grep -q ': status 58$' "$log" || fail "the log does not record status 58"
  rm "$tic/B.ZIP"
  mv "$work" "$work.away"
  run_case "no working directory" 1 "" "$inb" "$tic"
  [ -f "$inb/b.tic" ] || fail "a run went ahead without its working directory"
  mv "$work.away" "$work"
  run_case "then the pair moves" 0 ": status 0" "$inb" "$tic"
  ;;

binkd)
  mailer=$(command -v binkd || echo /usr/sbin/binkd)
  [ -x "$mailer" ] || skip "binkd is not installed (Debian: binkd)"
  for tool in cmp; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done

  # A port on 127.0.0.1 that nothing answers on.
  port=
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
  done
  [ -n "$port" ] || fail "no free port found on 127.0.0.1"

  # What node 1 sends, in this order: some data files ahead of their
  # tickets, some tickets ahead; the large one is sent last but one.
  send="$root/send"
  mkdir -p "$send" "$root/a/outb" "$root/a/inb" "$root/b/outb" "$root/b/insecure"
  head -c 40000000 /dev/urandom > "$send/BIG.ZIP"
  head -c 300000 /dev/urandom > "$send/D2.ARJ"
  head -c 5000 /dev/urandom > "$send/D3.LZH"
  { printf 'II*\0\10\0\0\0'; head -c 20000 /dev/urandom; } > "$send/PHOTO.TIF"
  head -c 1000 /dev/urandom > "$send/nodelist_2023_358.zip"
  ticket "$send/d3.tic" D3.LZH
  ticket "$send/big.tic" BIG.ZIP
  ticket "$send/orphan.tic" MISSING.ZIP
  ticket "$send/photo.tic" PHOTO.TIF
  ticket "$send/long.tic" nodelist_2023_358.zip
  ticket "$send/d2.tic" D2.ARJ
  moved=(D3.LZH d3.tic big.tic PHOTO.TIF photo.tic D2.ARJ d2.tic BIG.ZIP)
  stayed=(orphan.tic nodelist_2023_358.zip long.tic)
  for name in D3.LZH d3.tic big.tic orphan.tic PHOTO.TIF photo.tic nodelist_2023_358.zip long.tic \
              d2.tic D2.ARJ BIG.ZIP; do
    echo "$send/$name"
  done > "$root/a/outb/139c0002.flo"  # to 2:5020/2

  common() {  # common NODE DIR
    cat <<EOF
log $2/binkd.log
loglevel 4
conlog 0
domain fidonet $2/outb 2
address $1@fidonet
sysname "vostrel test $1"
location "loopback"
sysop "test"
nodeinfo 115200,TCP,BINKP
pid-file $2/binkd.pid
EOF
  }
  # Node 1 only calls; its send rate makes the large file take seconds.
  { common 2:5020/1 "$root/a"
    echo "inbound $root/a/inb"
    echo "inbound-nonsecure $root/a/inb"
    echo "rescan-delay 1"
    echo "call-delay 1"
    echo "node 2:5020/2@fidonet -bw 16M 127.0.0.1:$port secret"
  } > "$root/a/binkd.cfg"
  # Node 2 listens on the loopback only and runs the README's exec lines.
  { common 2:5020/2 "$root/b"
    echo "iport $port"
    echo "listen 127.0.0.1"
    echo "inbound $inb"
    echo "inbound-nonsecure $root/b/insecure"
    echo "node 2:5020/1@fidonet - secret"
    relocate <<< "$exec_lines"
  } > "$root/b/binkd.cfg"

  "$mailer" -s "$root/b/binkd.cfg" > "$root/b/console" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "node 2 does not listen: $(cat "$root/b/binkd.log")"

  # After every run: no ticket in TODIR without its whole data file, and no
  # partial file of the mailer moved. Failures go to $root/failures.
  check_todir() {  # check_todir WHEN
    local name data
    for name in "$tic"/*; do
      [ -e "$name" ] || continue
      name=${name##*/}
      case "$name" in
        *.dt|*.hr) echo "$1: the mailer's partial file $name moved" ;;
        .vostrel-*) echo "$1: a temporary copy $name was left" ;;
        *.tic)
          data=$(sed -n 's/^File \([^\r]*\)\r*$/\1/p' "$tic/$name" | head -n 1)
          cmp -s "$tic/$data" "$send/$data" || echo "$1: $name stands in TODIR without its whole $data" ;;
      esac
    done
  }
  # The loop: by rename (both directories absolute) and by copy ("../"
  # against "/"), each run under the wrapper's lock, so that it takes its
  # turn with the hook's runs.
  mkdir -p "$root/loop"
  loop() {
    local n=0 way status early
    while [ ! -e "$root/stop" ]; do
      n=$((n + 1))
      (
        flock 9
        early=0
        [ -e "$inb/big.tic" ] && [ ! -e "$inb/BIG.ZIP" ] && early=1
        if [ $((n % 2)) -eq 0 ]; then
          way=copy
          (cd "$root/loop" && "$binary" ../var/spool/ftn/inb "$tic" >/dev/null 2>>"$root/loop.err")
        else
          way=rename
          (cd "$root/loop" && "$binary" "$inb" "$tic" >/dev/null 2>>"$root/loop.err")
        fi
        status=$?
        [ "$status" -eq 0 ] || echo "loop run $n ($way): status $status"
        check_todir "after loop run $n ($way)"
        echo "$way $early" >> "$root/loop.runs"
      ) 9>"$work/lock" >> "$root/failures"
    done
  }
  : > "$root/failures"
  : > "$root/loop.runs"
  loop &
  pids+=($!)

  "$mailer" -c "$root/a/binkd.cfg" > "$root/a/console" 2>&1 &
  pids+=($!)
  # The session's process logs "done (from 2:5020/1..., OK" and then runs
  # the after-session hook; node 2's parent logs that process's end.
  session_over() {
    local pid
    pid=$(sed -n 's/.*\[\([0-9]*\)\] done (from 2:5020\/1@fidonet, OK.*/\1/p' "$root/b/binkd.log" | head -n 1)
    [ -n "$pid" ] && grep -q "rc($pid)=" "$root/b/binkd.log"
  }
  for _ in $(seq 1 450); do
    session_over && break
    sleep 0.1
  done
  session_over || fail "the session did not end within 45 s: $(cat "$root/b/binkd.log")"
  touch "$root/stop"
  wait "${pids[1]}"

  # The catch-all, as the cron line runs it (as root here).
  read -r _ _ _ _ _ user command <<< "$cron"
  [ "$user" = ftn ] || fail "the cron line runs as $user, not as the mailer's user"
  sh -c "$(relocate <<< "$command")" || fail "the cron line's command ended with status $?"
  check_todir "after the cron line's run" >> "$root/failures"

  [ -s "$root/failures" ] && fail "$(cat "$root/failures")"
  for name in "${moved[@]}"; do
    cmp -s "$tic/$name" "$send/$name" || fail "$name is not in TODIR as it was sent"
  done
  for name in "${stayed[@]}"; do
    cmp -s "$inb/$name" "$send/$name" || fail "$name did not stay in FROMDIR as it was sent"
  done
  # The program's own hidden files (its lock's queue) aside.
  [ "$(ls -A "$tic" | grep -vc '^\.vostrel-')" -eq "${#moved[@]}" ] || fail "TODIR holds more: $(ls -A "$tic")"
  [ "$(ls -A "$inb" | grep -vc '^\.vostrel-')" -eq "${#stayed[@]}" ] || fail "FROMDIR holds more: $(ls -A "$inb")"
  # The immediate exec line ran once per ticket received, the other once after.
  hooks=$(awk -v hook="executing \`$root/usr/local/bin/vostrel-hook " '
    index($0, "done (from 2:5020/1@fidonet, OK") { over = 1 }
    index($0, hook) { if (over) after++; else during++ }
    END { print during + 0, after + 0 }' "$root/b/binkd.log")
  [ "$hooks" = "6 1" ] || fail "binkd ran the hook (during, after the session) $hooks times, not 6 1"
  hook_runs=$(grep -c ': status ' "$log")
  [ "$(grep -c ': status 0$' "$log")" -eq "$hook_runs" ] || fail "a hook's run failed: $(cat "$log")"
  grep -q 'long.tic: names "nodelist_2023_358.zip"' "$log" || fail "no warning of the cut name: $(cat "$log")"
  ! grep -q 'PHOTO.TIF: names no data file' "$log" "$root/loop.err" || fail "the image was warned about"
  early=$(grep -c ' 1$' "$root/loop.runs")
  [ "$early" -ge 1 ] || fail "no run saw big.tic ahead of BIG.ZIP"
  echo "binkd session: $(grep -c '^rename' "$root/loop.runs") runs by rename and" \
       "$(grep -c '^copy' "$root/loop.runs") by copy in the loop ($early with big.tic ahead of" \
       "its data file), $hook_runs through the hook and cron; every pair moved whole"
  ;;

*)
  fail "unknown check: $mode"
  ;;
esac
