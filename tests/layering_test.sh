#!/usr/bin/env bash
# Checks that the sources include only what their layer may use
# (docs/development.md, "The layers"):
#   transfer/ -> platform/files/ -> platform/host/ -> platform/host/linux/ | win32/
# with platform/screen/ for the screen and platform/base/ under all of them.
# Tests (*_test.cc) may include more of the layers they test, and testing/.
#   layering_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
failed=0

# forbid WHAT FILES... -- PATTERN [ALLOWED]: none of FILES (tests left out)
# includes a header matching PATTERN, but for those matching ALLOWED.
forbid() {
  local what=$1 dirs=() found
  shift
  while [ "$1" != -- ]; do dirs+=("$1"); shift; done
  local pattern=$2 allowed=${3:-}
  [ ${#dirs[@]} -gt 0 ] || return 0
  found=$(grep -nE "^#include [<\"]($pattern)" "${dirs[@]}" 2>/dev/null | grep -v '_test\.cc:')
  [ -z "$allowed" ] || found=$(grep -vE "^[^:]*:[0-9]+:#include [<\"]($allowed)[>\"]" <<< "$found")
  if [ -n "$found" ]; then
    echo "$what:"
    sed 's/^/  /' <<< "$found"
    failed=1
  fi
}

sources() {  # the .cc and .h files directly in each directory named
  local dir
  for dir in "$@"; do compgen -G "$dir/*.cc"; compgen -G "$dir/*.h"; done
}

os_headers='unistd\.h|fcntl\.h|windows\.h|winternl\.h|sys/|dirent\.h|termios\.h|poll\.h'

# Nothing of platform/ uses the program's logic, tests included.
if grep -rnE '^#include "transfer/' platform; then
  echo "platform/ includes transfer/"
  failed=1
fi
# Only the hosts' own folders name the operating system's headers.
mapfile -t portable < <(sources transfer platform/base platform/screen platform/files platform/host)
forbid "the operating system's headers outside platform/host/linux/ and win32/" \
  "${portable[@]}" -- "$os_headers"
# The logic reaches the host through the file services: never the host's
# calls themselves, nor one host's own code.
mapfile -t transfer < <(sources transfer)
forbid "transfer/ reaching past the file services" "${transfer[@]}" -- \
  'platform/host/(host|host_errors|process)\.h|platform/host/(linux|win32)/'
# The shared base stands on nothing of the others; its error texts take the
# host's error codes.
mapfile -t base < <(sources platform/base)
forbid "platform/base/ using another layer" "${base[@]}" -- \
  'platform/(screen|files|host)/' 'platform/host/host_errors\.h'
# The screen draws on the base alone; the hosts give it its terminal.
mapfile -t screen < <(sources platform/screen)
forbid "platform/screen/ using the file services or the host" "${screen[@]}" -- 'platform/(files|host)/'
# The file services call the host through host.h, never one host's own code,
# and take from the screen only its CP437 text (the listing's names).
mapfile -t files < <(sources platform/files)
forbid "platform/files/ using one host's own code" "${files[@]}" -- 'platform/host/(linux|win32)/'
forbid "platform/files/ using the screen" "${files[@]}" -- 'platform/screen/' 'platform/screen/cp437_text\.h'
# The host's shared part draws nothing, and takes from the file services
# only the rules of names.
mapfile -t host < <(sources platform/host)
forbid "platform/host/ using the screen" "${host[@]}" -- 'platform/screen/'
forbid "platform/host/ using the file services" "${host[@]}" -- 'platform/files/' \
  'platform/files/(dos_names|host_names|set_aside)\.h'
# Each host's own code gives the screen its terminal, and takes from the
# file services only the rules of names.
mapfile -t hosts < <(sources platform/host/linux platform/host/win32)
forbid "a host's own code using the file services" "${hosts[@]}" -- 'platform/files/' \
  'platform/files/(dos_names|host_names)\.h'
# Each host stands alone: Linux's code never uses Win32's, nor the other way.
mapfile -t linux < <(sources platform/host/linux testing/linux tests/linux)
forbid "Linux's code using Win32's" "${linux[@]}" -- 'platform/host/win32/|testing/win32/'
mapfile -t win32 < <(sources platform/host/win32 testing/win32 tests/win32)
forbid "Win32's code using Linux's" "${win32[@]}" -- 'platform/host/linux/|testing/linux/'

[ "$failed" -eq 0 ] || exit 1
echo "every include keeps to its layer"
