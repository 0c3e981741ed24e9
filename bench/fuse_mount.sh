#!/usr/bin/env bash
# Times copies into `ferry IMAGE mount` against `ferry put` of the same input, and against
# fuse_floor (bench/fuse_floor.cpp: a FUSE file system that keeps no data, with the
# mount's options), runs of each kind in turn so that the machine's load falls on all
# alike. Prints the medians (ms) and the ratios mount / put.
#
#   tree:  a folder of 1,000 files of 1,000 bytes: `cp -r` into the mount, then the
#          unmount (it returns once the image is written and synced), against
#          `ferry IMG put -r` of the folder (synced before it returns).
#   big:   one 80,000,000-byte file: `cp` into the mount, then the unmount, against
#          `ferry IMG put`.
#
# Usage: bench/fuse_mount.sh [--runs N] [--floor PATH] [--work tree|big|both] FERRY...
#   Several ferry binaries (e.g. builds with and without a change) are timed side by
#   side; the first one also times the puts. fuse_floor is timed three ways: "floor"
#   with the kernel's page cache for files being written (write-through), "direct" with
#   files written anew passing by the page cache, and "follow" with that and the server
#   following the CPU of its client (a trial; the mount takes "direct").
set -euo pipefail
runs=7
floor=""
work_kind=both
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --floor) floor="$(realpath "$2")"; shift 2 ;;
    --work) work_kind="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "usage: bench/fuse_mount.sh [--runs N] [--floor PATH] [--work tree|big|both] FERRY..." >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "bench: name at least one ferry binary" >&2; exit 2; }
ferries=()
for f in "$@"; do ferries+=("$(realpath "$f")"); done
command -v fusermount3 >/dev/null || { echo "bench: fusermount3 is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/ferry-fuse-bench.XXXXXX")"
cleanup() {
  for m in "$work"/mnt "$work"/floor; do mountpoint -q "$m" 2>/dev/null && fusermount3 -u "$m"; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir -p mnt floor tree
python3 - tree 1000 <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(1, n + 1):
    with open(os.path.join(d, "f%d.txt" % i), "wb") as f:
        f.write(os.urandom(500).hex().encode())
PY
head -c 80000000 /dev/urandom > big.bin
"${ferries[0]}" blank.img format --medium 88mb >/dev/null

now_ns() { date +%s%N; }
# fresh: a copy of the blank image on the disk, nothing of it left to write.
fresh() { cp blank.img f.img && sync f.img; }

declare -A times
record() { times["$1"]+="$2 "; }

time_put() {  # time_put KEY ARGS...
  fresh
  local t0 t1
  t0=$(now_ns)
  "${ferries[0]}" f.img put "${@:2}" >/dev/null
  t1=$(now_ns)
  record "$1" $(( (t1 - t0) / 1000 ))
}

time_mount() {  # time_mount KEY FERRY SOURCE...
  local ferry="$2"
  fresh
  "$ferry" f.img mount mnt
  local t0 t1
  t0=$(now_ns)
  cp -r "${@:3}" mnt/
  "$ferry" f.img unmount mnt
  t1=$(now_ns)
  record "$1" $(( (t1 - t0) / 1000 ))
  "$ferry" f.img check >/dev/null || { echo "bench: the image does not check clean" >&2; exit 1; }
}

time_floor() {  # time_floor KEY OPTIONS SOURCE...
  # shellcheck disable=SC2086
  "$floor" $2 floor &
  local pid=$!
  local i=0
  until mountpoint -q floor; do
    sleep 0.01
    i=$((i + 1))
    [ $i -lt 500 ] || { echo "bench: fuse_floor did not mount" >&2; exit 1; }
  done
  local t0 t1
  t0=$(now_ns)
  cp -r "${@:3}" floor/
  fusermount3 -u floor
  wait "$pid"
  t1=$(now_ns)
  record "$1" $(( (t1 - t0) / 1000 ))
}

for run in $(seq 0 "$runs"); do
  if [ "$work_kind" != big ]; then
    time_put tree_put -r tree
    for i in "${!ferries[@]}"; do time_mount "tree_mount$i" "${ferries[$i]}" tree; done
    if [ -n "$floor" ]; then
      time_floor tree_floor "" tree
      time_floor tree_direct --direct tree
      time_floor tree_follow "--direct --follow" tree
    fi
  fi
  if [ "$work_kind" != tree ]; then
    time_put big_put big.bin
    for i in "${!ferries[@]}"; do time_mount "big_mount$i" "${ferries[$i]}" big.bin; done
    if [ -n "$floor" ]; then
      time_floor big_floor "" big.bin
      time_floor big_direct --direct big.bin
      time_floor big_follow "--direct --follow" big.bin
    fi
  fi
  # The first round warms the caches and is not counted.
  if [ "$run" = 0 ]; then unset times; declare -A times; fi
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {m = NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.1f", m/1000}'; }
if [ -n "${FUSE_BENCH_RAW:-}" ]; then
  for k in "${!times[@]}"; do echo "raw $k: ${times[$k]}"; done | sort
fi
echo "medians of $runs runs (ms); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for w in tree big; do
  [ -n "${times[${w}_mount0]:-}" ] || continue
  put=$(echo "${times[${w}_put]}" | median)
  echo "$w: ferry put $put"
  for i in "${!ferries[@]}"; do
    m=$(echo "${times[${w}_mount$i]}" | median)
    echo "$w: mount ${ferries[$i]} $m ($(awk -v a="$m" -v b="$put" 'BEGIN {printf "%.2f", a / b}')x put)"
  done
  for kind in floor direct follow; do
    [ -n "${times[${w}_$kind]:-}" ] || continue
    fl=$(echo "${times[${w}_$kind]}" | median)
    echo "$w: fuse_floor ($kind) $fl ($(awk -v a="$fl" -v b="$put" 'BEGIN {printf "%.2f", a / b}')x put)"
  done
done
