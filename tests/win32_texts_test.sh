#!/usr/bin/env bash
# What a Windows user reads: the zip's manual (vostrel.txt) and --help of
# vostrel.exe speak of Windows (drives, Ctrl-C, %ERRORLEVEL%, the lock
# files) and not of Linux (signals, flock, man pages, /usr/local/bin).
#
#   win32_texts_test.sh WINE WINEPREFIX VOSTREL_EXE VOSTREL_TXT
set -uo pipefail
wine=$1 prefix=$2 exe=$3 manual=$4
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# check NAME TEXT: the Windows words present, the Linux ones absent.
check() {
  local name=$1 text=$2 word
  for word in 'C:\' '%ERRORLEVEL%' 'Ctrl-C' 'Ctrl-Break' '0xC000013A' '.vostrel-lock' 'vostrel.txt' \
              'code page 437'; do
    [ "$name" = manual ] && [ "$word" = vostrel.txt ] && word='vostrel.exe'
    grep -qiF -- "$word" <<<"$text" || fail "$name does not say \"$word\""
  done
  for word in SIGTERM SIGHUP SIGINT flock 'man vostrel' 'vostrel(1)' /usr/local/bin cron \
              'drive this host does not have'; do
    grep -qF -- "$word" <<<"$text" && fail "$name speaks of Linux: \"$word\""
  done
}

[ -s "$manual" ] || { echo "FAILED: $manual is missing"; exit 1; }
# Words that the page breaks across lines are found in its text joined.
check manual "$(tr -d '\r' <"$manual" | tr -s ' \n' '  ')"
grep -q $'[^\r]$' "$manual" && fail "vostrel.txt has a line without CR LF"
for word in 'schtasks' 'STOPPING A RUN' 'RUNNING IT FROM A MAILER OR THE TASK SCHEDULER'; do
  grep -qF -- "$word" "$manual" || fail "the manual has no \"$word\""
done

help=$(env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
       "$wine" "$exe" --help </dev/null 2>/dev/null | tr -d '\r')
[ -n "$help" ] || fail "vostrel.exe --help printed nothing"
check --help "$help"
[ "$failed" = 0 ] && echo "ok: the manual and --help are the Windows ones"
exit $failed
