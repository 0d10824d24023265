#!/usr/bin/env bash
# Runs the packaged hook (packaging/vostrel-hook) and the examples of the
# README's "Running it from a mailer or cron" as written there, taken from the
# README itself so that they cannot drift. The paths they name are moved
# under a temporary directory ($root/var/..., $root/usr/bin/...), and the
# built program stands beside the hook as the package installs it.
#   mailer_test.sh hook  SOURCE_DIR BINARY
#       the hook from any current directory: status 0, 1, 2, 24 and 58,
#       stdout kept from the caller, vostrel's own log and the status in
#       the log (and a usage error's words); as
#       root, a first run by hand and then runs as the mailer's user (ftn),
#       and a log the mailer's user may not write; and the hook with its
#       own paths under an imitation of binkd.service's sandbox (a private
#       mount namespace: everything read-only but binkd's writable paths, a
#       private /tmp), skipped where that cannot be made; and, under strace,
#       that every system call the hook and the program make is in the
#       unit's filter @system-service;
#   mailer_test.sh binkd SOURCE_DIR BINARY
#       two binkd nodes on 127.0.0.1 with a session password; one sends pairs
#       through a flow file (tickets ahead of their data files, a data file
#       that makes the session last seconds, a name longer than 12
#       characters, a ticket without its data file), the other runs the
#       hook from both exec lines, while a loop runs the program by copy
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
    /^#+ / { inside = ($0 == "### Running it from a mailer or cron") }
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
relocate() { sed -e "s#/var/#$root/var/#g" -e "s#/usr/bin/#$root/usr/bin/#g"; }

setup=$(section_block 1)
exec_lines=$(section_block 2)
cron=$(section_block 3)
dropin=$(section_block 4)
[[ "$setup" == 'install -d '* ]] || fail "the section's first block is not the setup command"
[ "$(grep -c '^exec "' <<< "$exec_lines")" -eq 2 ] || fail "the section's second block is not two exec lines"
[ "$(wc -l <<< "$cron")" -eq 1 ] || fail "the section's third block is not one cron line"
# The cron line is the package's, commented out there.
[ "$(grep -v '^# ' "$source_dir/packaging/cron.d")" = "#$cron" ] \
  || fail "packaging/cron.d does not hold the README's cron line, commented out"
[ "$(head -n 1 <<< "$dropin")" = "[Service]" ] && grep -q '^ReadWritePaths=/' <<< "$dropin" \
  || fail "the section's fourth block is not a drop-in that adds a writable path"
[ -n "$(section_block 5)" ] && fail "the section has a fifth block that no test checks"
# The manual shows the same examples.
for n in 1 2 3 4 5; do
  [ "$(manual_block $n)" = "$(section_block $n)" ] \
    || fail "example $n of the manual's RUNNING IT FROM A MAILER OR CRON differs from the README's"
done

# The hook where the package installs it, the program beside it, and their
# places (the hook's own defaults, moved under $root).
hook="$root/usr/bin/vostrel-hook"
mkdir -p "$root/usr/bin" "$root/var/log/binkd" "$root/var/spool/ftn"
cp "$source_dir/packaging/vostrel-hook" "$hook"
ln -s "$binary" "$root/usr/bin/vostrel"
[ -x "$hook" ] || fail "packaging/vostrel-hook is not executable"
work="$root/var/spool/ftn/vostrel" log="$root/var/log/binkd/vostrel.log"
export VOSTREL_HOOK_DIR="$work" VOSTREL_HOOK_LOG="$log"
# Without the mailer's user (no binkd here), the directories go to root.
getent passwd ftn >/dev/null || setup=$(sed 's/-o ftn -g ftn/-o root -g root/' <<< "$setup")
(set -e; eval "$(relocate <<< "$setup")") || fail "the setup command failed"
inb="$root/var/spool/ftn/inb" tic="$root/var/spool/ftn/tic"
mkdir -p "$inb"

ticket() {  # ticket FILE DATAFILE: a ticket naming DATAFILE
  printf 'Area TESTFILES\r\nOrigin 2:5020/1\r\nFile %s\r\nDesc a test file\r\nPw secret\r\n' "$2" > "$1"
}

case "$mode" in
hook)
  # Each case: the arguments, the status, what the log must show of that
  # run and what standard error must say; standard output stays empty.
  # AS (a user name) runs the hook as that user.
  run_case() {  # run_case NAME STATUS LOGTEXT ERRTEXT ARGS...
    local name=$1 want=$2 text=$3 errtext=$4 out status
    shift 4
    [ -f "$log" ] && : > "$log"
    if [ -n "${AS:-}" ]; then
      out=$(cd / && setpriv --reuid="$AS" --regid="$(id -g "$AS")" --init-groups "$hook" "$@" 2>"$root/err")
    else
      out=$(cd / && "$hook" "$@" 2>"$root/err")
    fi
    status=$?
    [ "$status" -eq "$want" ] || fail "$name: status $status, not $want; stderr: $(cat "$root/err"); log: $(cat "$log" 2>&1)"
    [ -z "$out" ] || fail "$name: the hook wrote to its standard output: $out"
    if [ -z "$text" ]; then
      [ ! -s "$log" ] || fail "$name: the hook logged a run: $(cat "$log")"
    else
      grep -qF -- "$text" "$log" || fail "$name: the log lacks \"$text\": $(cat "$log" 2>&1)"
    fi
    [ -z "$errtext" ] || grep -qF -- "$errtext" "$root/err" || fail "$name: stderr lacks \"$errtext\": $(cat "$root/err")"
    echo "$name: status $status"
  }
  ticket "$inb/a.tic" A.ZIP
  printf 'data' > "$inb/A.ZIP"
  run_case "a pair moves" 0 "vostrel $inb $tic: status 0" "" "$inb" "$tic"
  [ -f "$tic/a.tic" ] && [ -f "$tic/A.ZIP" ] || fail "the pair did not move"
  [ ! -e /TICINFO.DAT ] || fail "the listing was written in the caller's directory"
  [ -d "$work" ] || fail "the hook did not make its working directory"
  run_case "one directory" 2 "usage: vostrel [--log FILE] [--dry-run] [--check-crc] [--wait SECONDS] FROMDIR TODIR" "" "$inb"
  run_case "a bad --wait" 2 "--wait takes a whole number of seconds" "" --wait soon "$inb" "$tic"
  ticket "$inb/b.tic" B.ZIP
  printf 'new' > "$inb/B.ZIP"
  printf 'old' > "$tic/B.ZIP"
  run_case "a taken name" 58 "(error 58, File already exists)" "" "$inb" "$tic"
  grep -q ': status 58$' "$log" || fail "the log does not record status 58"
  rm "$tic/B.ZIP"
  # A hung run holds FROMDIR: a hook with --wait gives up, naming it.
  flock -o "$inb" sleep 5 >/dev/null 2>&1 &  # its output kept from the test's, which CTest reads to the end
  holder=$!
  pids+=("$holder")
  for _ in $(seq 1 100); do grep -q "FLOCK .* $holder " /proc/locks 2>/dev/null && break; sleep 0.05; done
  run_case "held past --wait" 24 "waited 1 second for another run to finish with $inb and $tic: process $holder" \
    "" --wait 1 "$inb" "$tic"
  kill "$holder"
  wait "$holder" 2>/dev/null
  [ -f "$inb/b.tic" ] || fail "a run that gave up moved the pair"
  mv "$root/var/log/binkd" "$root/var/log/binkd.away"
  run_case "no log directory" 1 "" "vostrel-hook: the log's directory $root/var/log/binkd is missing; nothing ran" \
    "$inb" "$tic"
  mv "$root/var/log/binkd.away" "$root/var/log/binkd"
  VOSTREL_HOOK_DIR="$root/nowhere/work" run_case "no working directory" 1 "" \
    "vostrel-hook: cannot make the working directory $root/nowhere/work; nothing ran" "$inb" "$tic"
  [ -f "$inb/b.tic" ] || fail "a run went ahead without its working directory"
  run_case "then the pair moves" 0 ": status 0" "" "$inb" "$tic"

  # As root: a first run by hand, then the mailer's user's runs.
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP (part): runs as the mailer's user need root"
  elif ! getent passwd ftn >/dev/null; then
    echo "SKIP (part): there is no user ftn (Debian: binkd) to run as"
  else
    chmod 755 "$root"
    chown -R ftn:ftn "$root/var/log/binkd" "$root/var/spool/ftn"
    rm -rf "$work" "$log"
    ticket "$inb/c.tic" C.ZIP
    printf 'data' > "$inb/C.ZIP"
    run_case "a first run as root" 0 ": status 0" "vostrel-hook: running as ftn, the owner of $root/var/log/binkd" \
      "$inb" "$tic"
    [ "$(stat -c %U "$log")" = ftn ] && [ "$(stat -c %U "$work")" = ftn ] \
      || fail "the run as root left the log or the working directory root's"
    ticket "$inb/d.tic" D.ZIP
    printf 'data' > "$inb/D.ZIP"
    AS=ftn run_case "then a run as ftn" 0 ": status 0" "" "$inb" "$tic"
    [ -f "$tic/d.tic" ] || fail "the run as ftn did not move the pair"
    # A log that root made otherwise: said, status 1, never taken for usage.
    rm "$log"
    touch "$log"
    AS=ftn run_case "a log ftn may not write" 1 "" "vostrel-hook: cannot write the log $log; nothing ran" "$inb" "$tic"
    rm "$log"
    chown root:root "$root/var/log/binkd"
    chmod 755 "$root/var/log/binkd"
    AS=ftn run_case "a log directory ftn may not write" 1 "" \
      "vostrel-hook: cannot make the log $log: $root/var/log/binkd is not writable; nothing ran" "$inb" "$tic"
  fi

  # binkd.service's sandbox as shipped: its user, everything read-only but
  # /dev, /proc, /sys, /var/log/binkd/ and /var/spool/ftn/, a private /tmp.
  # binkd's places are fresh ones of this namespace, so the machine's own are
  # never touched; the hook runs with its own defaults from /usr/local/bin,
  # where `cmake --install` puts it.
  if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP (part): no private mount namespace can be made here (needs root): the sandbox is not imitated"
  else
    ftn_uid=$(id -u ftn 2>/dev/null || echo 64000) ftn_gid=$(id -g ftn 2>/dev/null || echo 64000)
    cp "$binary" "$root/vostrel"
    sandbox=$(cat <<EOF
set -e
for dir in /var/spool /var/log /usr/local/bin; do mount -t tmpfs -o mode=755 tmpfs \$dir; done
cp "$root/vostrel" "$source_dir/packaging/vostrel-hook" /usr/local/bin/
mkdir -p /var/spool/ftn/inb /var/spool/ftn/tic /var/log/binkd
printf 'Area X\r\nFile E.ZIP\r\n' > /var/spool/ftn/inb/e.tic
printf 'data' > /var/spool/ftn/inb/E.ZIP
chown -R $ftn_uid:$ftn_gid /var/spool/ftn /var/log/binkd
chmod 750 /var/log/binkd
mount --bind /var/spool/ftn /var/spool/ftn
mount --bind /var/log/binkd /var/log/binkd
mount -t tmpfs tmpfs /tmp
# Read-only: every mount but the kernel's file systems and the writable ones.
awk '{ print \$5 }' /proc/self/mountinfo | sort -u | while read -r point; do
  case "\$point" in
    /proc|/proc/*|/sys|/sys/*|/dev|/dev/*|/mnt|/mnt/*|/media/*|/run/*|/tmp|/var/spool/ftn|/var/log/binkd) continue ;;
  esac
  mount -o remount,bind,ro "\$point" 2>/dev/null || [ "\$point" != / ]
done
set +e
setpriv --reuid=$ftn_uid --regid=$ftn_gid --clear-groups sh -c '
  touch /var/lib/vostrel-sandbox-check 2>/dev/null && echo "WRITABLE: /var/lib"
  touch /var/spool/vostrel-sandbox-check 2>/dev/null && echo "WRITABLE: /var/spool"
  cd / && /usr/local/bin/vostrel-hook /var/spool/ftn/inb /var/spool/ftn/tic
  echo "STATUS=\$?"
  ls /var/spool/ftn/tic
  cat /var/log/binkd/vostrel.log'
EOF
)
    result=$(env -u VOSTREL_HOOK_DIR -u VOSTREL_HOOK_LOG unshare -m --propagation private sh -c "$sandbox" 2>&1)
    grep -q '^STATUS=' <<< "$result" || fail "the sandbox could not be made: $result"
    ! grep -q '^WRITABLE' <<< "$result" || fail "the imitated sandbox leaves too much writable: $result"
    grep -qx 'STATUS=0' <<< "$result" || fail "the hook failed under binkd's sandbox: $result"
    grep -qx 'e.tic' <<< "$result" && grep -qx 'E.ZIP' <<< "$result" \
      || fail "the hook moved nothing under binkd's sandbox: $result"
    grep -q 'vostrel /var/spool/ftn/inb /var/spool/ftn/tic: status 0$' <<< "$result" \
      || fail "the hook logged nothing under binkd's sandbox: $result"
    echo "under binkd's sandbox: status 0, the pair moved, the run logged"
  fi

  # binkd.service's system-call filter: every call of the hook, of what it
  # runs and of the program (by rename, by copy, and giving up a wait) is
  # in @system-service, as systemd lists it here.
  if ! command -v strace >/dev/null 2>&1 || ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIP (part): strace or systemd-analyze is missing (Debian: strace, systemd): the calls are not checked"
  elif ! strace -f -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP (part): strace cannot trace here: the calls are not checked"
  else
    expand_set() {
      systemd-analyze syscall-filter "$1" 2>/dev/null | awk 'NR > 1 && $1 !~ /^#/ { print $1 }' |
        while read -r name; do
          case "$name" in @*) expand_set "$name" ;; *) echo "$name" ;; esac
        done
    }
    allowed=$(expand_set @system-service | sort -u)
    [ -n "$allowed" ] || fail "systemd-analyze lists no calls for @system-service"
    mkdir -p "$root/calls/in" "$root/calls/xout"
    ticket "$root/calls/in/f.tic" F.ZIP
    printf 'data' > "$root/calls/in/F.ZIP"
    ticket "$inb/g.tic" G.ZIP
    printf 'data' > "$inb/G.ZIP"
    # LeakSanitizer cannot run under ptrace: a sanitizer build checks no leaks here.
    traced() {
      ASAN_OPTIONS=detect_leaks=0 strace -f -qq -c -o "$root/trace.$1" "$hook" "${@:2}" >/dev/null 2>"$root/err.$1"
    }
    (cd / && traced rename "$inb" "$tic")
    # "/t" against "..": a copy (the hook runs in its working directory).
    (cd / && VOSTREL_HOOK_DIR="$root/calls/work" traced copy "$root/calls/in" ../xout)
    flock -o "$inb" sleep 5 >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 1 100); do grep -q "FLOCK .* $holder " /proc/locks 2>/dev/null && break; sleep 0.05; done
    (cd / && traced wait --wait 0 "$inb" "$tic")
    kill "$holder"
    wait "$holder" 2>/dev/null
    [ -f "$tic/g.tic" ] && [ -f "$root/calls/xout/f.tic" ] || fail "the traced runs did not move their pairs: $(cat "$root"/err.* "$log")"
    calls=$(awk '$NF != "syscall" && $NF != "total" && $1 !~ /^-/ { print $NF }' "$root"/trace.* | sort -u)
    outside=$(comm -23 <(echo "$calls") <(echo "$allowed"))
    [ -z "$outside" ] || fail "calls outside binkd.service's filter @system-service: $(echo $outside)"
    echo "every call of the hook and the program ($(echo "$calls" | wc -l) kinds) is in @system-service"
  fi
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
  mkdir -p "$root/loop" "$work"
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
  hooks=$(awk -v hook="executing \`$root/usr/bin/vostrel-hook " '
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
