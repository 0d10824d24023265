#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh, installs it with dpkg,
# runs the installed program and finds its manual page, checks the package
# with lintian where it is installed, and purges it again: the machine is
# left as it was, also when a check fails.
#   package_test.sh SOURCE_DIR
# Exit 77 means skipped (CTest's SKIP_RETURN_CODE).
set -uo pipefail

source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg dpkg-deb dpkg-shlibdeps cpack man; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (Debian: dpkg-dev, cmake, man-db)"
done

# One run of this test at a time on a machine: two would install and purge
# the same package under each other.
exec 9>"${TMPDIR:-/tmp}/vostrel-package-test.lock" || fail "cannot open the test's lock"
flock -w 600 9 || fail "another package test held its lock for ten minutes"

# Whatever the machine has of vostrel already stays untouched.
status=$(dpkg-query -W -f='${Status}' vostrel 2>/dev/null)
if [ -n "$status" ] && [[ "$status" != *not-installed ]]; then
  skip "a vostrel package is installed on this machine; it is left alone"
fi
paths=(/usr/bin/vostrel /usr/bin/vostrel-hook /usr/share/man/man1/vostrel.1.gz
       /usr/share/man/man1/vostrel-hook.1.gz /usr/share/doc/vostrel /etc/cron.d/vostrel /etc/logrotate.d/vostrel)
for path in "${paths[@]}"; do
  [ ! -e "$path" ] || skip "$path exists; the package would replace it"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vostrel-package-XXXXXX")
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg --purge vostrel >/dev/null 2>&1 || echo "FAIL: dpkg --purge vostrel failed; remove it by hand" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

deb=$(BUILD_DIR="$work/build" bash "$source_dir/scripts/package.sh" | tail -n 1) || fail "scripts/package.sh failed"
[ -f "$deb" ] || fail "no package was made"
echo "built $(basename "$deb")"

# What the package holds, where Debian's policy puts it.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/vostrel ./usr/bin/vostrel-hook ./usr/share/man/man1/vostrel.1.gz \
            ./usr/share/man/man1/vostrel-hook.1.gz ./usr/share/doc/vostrel/copyright \
            ./usr/share/doc/vostrel/changelog.Debian.gz ./etc/cron.d/vostrel ./etc/logrotate.d/vostrel; do
  grep -qx "$path" <<< "$contents" || fail "the package lacks $path"
done
# The files in /etc are the sysop's: dpkg keeps their changes.
conffiles=$(dpkg-deb -I "$deb" conffiles) || fail "the package has no conffiles"
[ "$conffiles" = $'/etc/cron.d/vostrel\n/etc/logrotate.d/vostrel' ] || fail "the conffiles are: $conffiles"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6 (>= ' <<< "$depends" || fail "the dependencies were not computed from the binary: $depends"
echo "depends: $depends"

installed=1
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
[ "$(dpkg-query -W -f='${Status}' vostrel)" = "install ok installed" ] || fail "dpkg does not list vostrel"
[ "$(command -v vostrel)" = /usr/bin/vostrel ] || fail "vostrel is not /usr/bin/vostrel on the PATH"
version=$(vostrel --version) || fail "vostrel --version failed"
[ "$version" = "vostrel $(dpkg-query -W -f='${Version}' vostrel | sed 's/-[^-]*$//')" ] \
  || fail "vostrel --version printed \"$version\", not the package's version"
page=$(man -w vostrel) || fail "man -w vostrel finds no page"
[ "$page" = /usr/share/man/man1/vostrel.1.gz ] || fail "man -w vostrel gives $page"
zcat "$page" | cmp -s - "$source_dir/docs/vostrel.1" || fail "the installed page differs from docs/vostrel.1"
echo "installed: $version, $page"

# The installed program moves a pair.
mkdir -p "$work/run/in" "$work/run/out"
printf 'Area X\r\nFile A.ZIP\r\n' > "$work/run/in/a.tic"
printf 'data' > "$work/run/in/A.ZIP"
(cd "$work/run" && vostrel "$work/run/in" "$work/run/out" >/dev/null) || fail "the installed vostrel failed"
[ -f "$work/run/out/a.tic" ] && [ -f "$work/run/out/A.ZIP" ] || fail "the installed vostrel moved nothing"

# The installed hook runs the installed program beside it.
printf 'Area X\r\nFile B.ZIP\r\n' > "$work/run/in/b.tic"
printf 'data' > "$work/run/in/B.ZIP"
mkdir -p "$work/hook"
(cd / && VOSTREL_HOOK_DIR="$work/hook/work" VOSTREL_HOOK_LOG="$work/hook/hook.log" \
   PATH=/nowhere /usr/bin/vostrel-hook "$work/run/in" "$work/run/out") || fail "the installed hook failed"
[ -f "$work/run/out/b.tic" ] || fail "the installed hook moved nothing"
grep -q ": status 0$" "$work/hook/hook.log" || fail "the installed hook logged no status: $(cat "$work/hook/hook.log")"

# The cron line does nothing until the sysop enables it, and names the
# installed hook; the log's rotation reads as logrotate's.
grep -v '^#' /etc/cron.d/vostrel | grep -q '[^[:space:]]' && fail "/etc/cron.d/vostrel runs something as installed"
line=$(sed -n 's/^#\(\*\/10 .*\)/\1/p' /etc/cron.d/vostrel)
read -r _ _ _ _ _ user command _ <<< "$line"
[ "$user" = ftn ] && [ "$command" = /usr/bin/vostrel-hook ] || fail "the cron line to enable is \"$line\""
[ "$(man -w vostrel-hook)" = /usr/share/man/man1/vostrel-hook.1.gz ] || fail "man -w vostrel-hook finds no page"
if command -v logrotate >/dev/null 2>&1; then
  logrotate -d /etc/logrotate.d/vostrel >"$work/logrotate.out" 2>&1 \
    || fail "logrotate does not take /etc/logrotate.d/vostrel: $(cat "$work/logrotate.out")"
  ! grep -qi 'error' "$work/logrotate.out" || fail "logrotate: $(grep -i error "$work/logrotate.out")"
  echo "logrotate takes /etc/logrotate.d/vostrel"
fi

if command -v lintian >/dev/null 2>&1; then
  findings=$(lintian --pedantic -I -E "$deb" 2>/dev/null)
  echo "lintian:${findings:+$'\n'}${findings:- no findings}"
  ! grep -q '^E: ' <<< "$findings" || fail "lintian reports errors"
  # Each error or warning is one the README lists, so that the list stays
  # true; a finding for information only (a "spelling error" lintian reads
  # into the machine code, say) comes and goes with the build.
  while read -r level _ tag _; do
    [ -n "$tag" ] && [ "$level" != "I:" ] || continue
    grep -qF "\`$tag\`" "$source_dir/README.md" || fail "lintian's $tag is not listed in the README"
  done <<< "$findings"
else
  echo "lintian is not installed (Debian: lintian): the package is not checked by it"
fi

dpkg --purge vostrel >/dev/null || fail "dpkg --purge failed"
installed=0
status=$(dpkg-query -W -f='${Status}' vostrel 2>/dev/null)
[ -z "$status" ] || [[ "$status" == *not-installed ]] || fail "dpkg still lists vostrel: $status"
for path in "${paths[@]}"; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done
echo "purged: the machine is as it was"
