#!/usr/bin/env bash
# Checks the manual page and its installation. CTest runs one check per call:
#   docs_test.sh manual   SOURCE_DIR
#       the pages render at 80 columns with no warning from man or groff;
#   docs_test.sh statuses SOURCE_DIR BINARY
#       every error number and text of platform/errors.{h,cc} is an exit status
#       of the page, and the page shows the usage line that the program prints;
#   docs_test.sh install  SOURCE_DIR BUILD_DIR CMAKE BINDIR MANDIR
#       `cmake --install` into a new prefix puts the program, the hook and
#       their pages there.
# Exit 77 means skipped (CTest's SKIP_RETURN_CODE).
set -uo pipefail

mode=$1
source_dir=$2
# DOCS_PAGE names another page of docs/ to check (the Windows one).
page="$source_dir/docs/${DOCS_PAGE:-vostrel.1}"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$page" ] || fail "$page is missing"

case "$mode" in
manual)
  if ! command -v man >/dev/null 2>&1; then
    echo "SKIP: man is not installed (Debian: man-db, groff-base)"
    exit 77
  fi
  for each in "$page" "$source_dir/docs/vostrel-hook.1"; do
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$each" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 0 ] || fail "man ended with status $status for $each: $warnings"
    [ -z "$warnings" ] || fail "man --warnings reports for $each:"$'\n'"$warnings"
  done
  echo "the manuals render with no warnings"
  ;;

statuses)
  binary=$3
  # FileNotFound = 53,   and   case Err::FileNotFound: return "File not found";
  numbers=$(sed -n 's/^ *\([A-Za-z]*\) = \([0-9]*\),.*/\1 \2/p' "$source_dir/platform/base/errors.h")
  texts=$(sed -n 's/^ *case Err::\([A-Za-z]*\): return "\(.*\)";.*/\1\t\2/p' "$source_dir/platform/base/errors.cc")
  [ -n "$numbers" ] && [ -n "$texts" ] || fail "cannot read the errors from platform/errors.{h,cc}"
  missing=0
  while read -r name number; do
    text=$(printf '%s\n' "$texts" | awk -F '\t' -v n="$name" '$1 == n { print $2 }')
    [ -n "$text" ] || { echo "error $number ($name) has no text in errors.cc" >&2; missing=1; continue; }
    # In the page: ".B 53" on one line, the text at the start of the next.
    if ! awk -v tag=".B $number" -v text="$text" '
           prev == tag && index($0, text) == 1 { found = 1 } { prev = $0 } END { exit !found }' "$page"; then
      echo "exit status $number ($text) is not described in the manual" >&2
      missing=1
    fi
  done <<< "$numbers"
  for status in 0 2; do
    grep -qx "\.B $status" "$page" || { echo "exit status $status is not described in the manual" >&2; missing=1; }
  done
  usage=$("$binary" --help | head -n 1)
  # Its roff escapes undone: "\-\-wait" is "--wait". grep reads to the end,
  # so sed never meets a closed pipe, which pipefail would take for a miss.
  sed 's/\\-/-/g' "$page" | grep -F "$usage" >/dev/null \
    || { echo "the manual does not show the usage line \"$usage\"" >&2; missing=1; }
  [ "$missing" -eq 0 ] || fail "the manual and the program disagree"
  echo "every exit status is in the manual"
  ;;

install)
  build_dir=$3 cmake=$4 bindir=$5 mandir=$6
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  "$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
  [ -x "$prefix/$bindir/vostrel" ] || fail "$bindir/vostrel was not installed"
  installed="$prefix/$mandir/man1/vostrel.1"
  # The page is installed when it existed at configure time.
  [ -f "$installed" ] || fail "$mandir/man1/vostrel.1 was not installed (configure $build_dir again)"
  cmp -s "$page" "$installed" || fail "the installed page differs from docs/vostrel.1"
  "$prefix/$bindir/vostrel" --version | grep -q '^vostrel ' || fail "the installed program does not run"
  [ -x "$prefix/$bindir/vostrel-hook" ] || fail "$bindir/vostrel-hook was not installed"
  cmp -s "$source_dir/docs/vostrel-hook.1" "$prefix/$mandir/man1/vostrel-hook.1" \
    || fail "$mandir/man1/vostrel-hook.1 was not installed as docs/vostrel-hook.1"
  echo "installed $bindir/vostrel, $bindir/vostrel-hook and their pages in $mandir/man1"
  ;;

*)
  fail "unknown check: $mode"
  ;;
esac
