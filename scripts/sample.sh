# Sourced by demo.sh and windows.sh. make_sample DIR makes DIR/in afresh with
# three tickets and their data files and one ticket whose data file has not
# arrived, and an empty DIR/out. show_run DIR NAME COMMAND... lists both,
# runs COMMAND in DIR, says how it ended and lists both again.
make_sample() {
  local sample=$1
  rm -rf "$sample"
  mkdir -p "$sample/in" "$sample/out"
  ticket() {  # ticket NAME DATAFILE AREA
    printf 'Area %s\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile %s\r\nDesc Sample file %s\r\nCrc 00000000\r\nPath 2:5020/1 1767225600\r\nSeenby 2:5020/1\r\nPw secret\r\n' \
      "$3" "$2" "$2" > "$sample/in/$1"
  }
  ticket 0001.tic NODELIST.Z01 NODELIST
  head -c 40000 /dev/urandom > "$sample/in/NODELIST.Z01"
  ticket 0002.tic fidonews.zip FIDONEWS
  head -c 3000 /dev/urandom > "$sample/in/fidonews.zip"
  ticket 0003.tic SOFTWARE.ARJ SOFTDIST
  head -c 100000 /dev/urandom > "$sample/in/SOFTWARE.ARJ"
  ticket 0004.tic MISSING.ZIP SOFTDIST   # its data file has not arrived yet
}

show_run() {
  local sample=$1 name=$2
  shift 2
  echo "before:"; (cd "$sample" && ls -l in out | sed 's/^/  /')
  local status=0
  (cd "$sample" && "$@") || status=$?
  echo
  echo "$name ended with status $status"
  echo "after:"; (cd "$sample" && ls -l in out | sed 's/^/  /')
}
