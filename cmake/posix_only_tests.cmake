# The test sources that only a POSIX host can build or run, left out of the
# Windows build (CMakeLists.txt): children started by fork or posix_spawn and
# stopped by kill at a chosen moment, signals, the program in a tmux terminal
# and the VT screen, FUSE, FAT and tmpfs mounts, the mailer and the Debian
# package, permissions set by chmod, leases, /proc. Tests of one host's own
# code live in its platform/ or tests/ subdirectory instead; what Windows has
# of the above is tested there (tests/win32/, platform/win32/).
set(vostrel_posix_only_tests
  # children killed at chosen moments, their memory traced
  tests/reliability_child.cc
  tests/crash_test.cc
  tests/crash_resume_test.cc
  tests/hostile_test.cc
  tests/full_disk_test.cc
  tests/fat_test.cc
  tests/reliability_permissions_test.cc
  # overlapping runs and writers, started and signalled at chosen moments
  tests/live_run.cc
  tests/live_tree.cc
  tests/live_runs_test.cc
  tests/live_writers_test.cc
  # leases and writers that open a file under the move, links swapped in
  tests/changed_under_move_test.cc
  # a FIFO and a symbolic link as data files, a file-size limit
  tests/move_posix_test.cc
  tests/file_size_limit_test.cc
  # the program in a tmux terminal, and signals sent to it (the terminal's
  # own tests are in platform/posix/)
  testing/tmux.cc
  tests/run_signal_test.cc
  tests/run_lock_test.cc
  tests/screen_test.cc
  # a lock wait broken by a signal
  platform/dir_lock_test.cc
)
