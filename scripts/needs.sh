# Sourced by scripts/demo.sh and scripts/test.sh: installs through apt-get
# (through sudo where not root) the Debian packages that the build lacks,
# saying which, so that the two commands do all the set-up on a fresh
# machine.
#   need_build            cmake, ninja, a C++ compiler and zlib's headers
#   need_tests            those, GoogleTest, and tmux for the real-terminal tests
#   install_needed        installs what the two above found missing
#   have_gtest            true when GoogleTest's CMake package is installed

needed=()

need_build() {
  command -v cmake >/dev/null 2>&1 || needed+=(cmake)
  command -v ninja >/dev/null 2>&1 || needed+=(ninja-build)
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || needed+=(g++)
  # zlib's CRC-32, for --check-crc.
  [ -f /usr/include/zlib.h ] || needed+=(zlib1g-dev)
}

have_gtest() {
  compgen -G '/usr/lib/*/cmake/GTest/GTestConfig.cmake' >/dev/null ||
    compgen -G '/usr/lib/cmake/GTest/GTestConfig.cmake' >/dev/null ||
    compgen -G '/usr/local/lib*/cmake/GTest/GTestConfig.cmake' >/dev/null
}

need_tests() {
  need_build
  have_gtest || needed+=(libgtest-dev)
  command -v tmux >/dev/null 2>&1 || needed+=(tmux)
}

install_needed() {
  [ ${#needed[@]} -gt 0 ] || return 0
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "missing: ${needed[*]}; as root: apt-get install ${needed[*]}" >&2
      exit 1
    fi
    sudo=sudo
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "missing: ${needed[*]} (Debian's names); install them and run this again" >&2
    exit 1
  fi
  echo "installing: ${needed[*]}${sudo:+ (through sudo)}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${needed[@]}" >/dev/null
  needed=()
}
