#!/usr/bin/env bash
# Times ferry and hfsutils side by side on the same work with hyperfine, in one run on
# one machine, and writes the table between the markers of bench/README.md: medians,
# the ratio ferry / hfsutils of each row against its target, and the peak resident
# memory of every ferry run (from /usr/bin/time). Each image starts freshly formatted
# by the tool under test: `ferry format --medium 88mb`, or hformat on an image of
# 173,456 sectors.
#
# It also runs the Google Benchmark cases of the engine (bench/engine_bench.cpp) and the
# fault-injection and crash-point tests, whose figures go into the README as well.
#
# Usage: bench/run.sh [--runs N] [--ferry PATH] [--no-readme]
#   --runs N      timed runs per command (default 10; one warm-up run besides)
#   --ferry PATH  the ferry to time (default: built into build-bench, Release)
#   --no-readme   print the table only
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
runs=10
ferry=""
write_readme=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --ferry) ferry="$(realpath "$2")"; shift 2 ;;
    --no-readme) write_readme=0; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--ferry PATH] [--no-readme]" >&2; exit 2 ;;
  esac
done
for tool in hyperfine hformat hmount hcopy hls hdel humount python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is not installed (Debian: time)" >&2; exit 1; }
bench_build="$root/build-bench"
cmake -S "$root" -B "$bench_build" -DCMAKE_BUILD_TYPE=Release -DFERRY_GUI=OFF -DFERRY_BENCH=ON >/dev/null
cmake --build "$bench_build" -j4 --target ferry engine_bench write_replay_bench files_tests cli_tests >/dev/null
[ -z "$ferry" ] && ferry="$bench_build/cli/ferry"

work="$(mktemp -d "${TMPDIR:-/tmp}/ferry-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME="$work/home"   # hfsutils keeps its current volume in ~/.hcwd
mkdir -p "$HOME" out
export F="$ferry" W="$work"

sectors=173456
big_bytes=80000000
echo "bench: preparing the inputs in $work" >&2
head -c "$big_bytes" /dev/urandom > big.bin
make_files() {  # make_files DIR COUNT: COUNT files of 1,000 bytes
  mkdir -p "$1"
  python3 - "$1" "$2" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(1, n + 1):
    with open(os.path.join(d, "f%d.txt" % i), "wb") as f:
        f.write(os.urandom(500).hex().encode())
PY
}
make_files small 1000
make_files many 5000
make_files many20k 20000
# 50,000 empty files: a volume whose catalog, not its data, is large.
python3 - <<'PY'
import os
os.mkdir("empty50k")
for i in range(1, 50001):
    open(os.path.join("empty50k", "e%d" % i), "wb").close()
PY
# 200 of the 20,000 names, spread over the folder, as each tool names them.
: > fnames; : > hnames
for i in $(seq 100 100 20000); do
  printf 'Dir:f%d.txt\n' "$i" >> fnames
  printf ':Dir:f%d.txt\n' "$i" >> hnames
done

# The blank volumes of each tool.
"$F" fblank.img format --medium 88mb --name Untitled >/dev/null
# Every image is a file of real blocks (a copy that writes its zeros), synced before
# each timed run, so that no tool pays for another's writes or for filling holes.
cp --sparse=never fblank.img blank.img
dd if=/dev/zero of=hblank.img bs=512 count="$sectors" status=none
hformat -l Untitled hblank.img >/dev/null
humount >/dev/null 2>&1 || true
# The first allocation block of the hfsutils volume, where dd writes the same bytes.
first_block_byte=$(python3 - <<'PY'
import struct
m = open("hblank.img", "rb").read()[1024:1536]
print(struct.unpack(">H", m[28:30])[0] * 512)
PY
)

# Volumes with content, each made by its own tool.
cp blank.img fbig.img && "$F" fbig.img put big.bin
cp hblank.img hbig.img && hmount hbig.img >/dev/null && hcopy -r big.bin :big.bin && humount
cp blank.img f1000.img && "$F" f1000.img put small/*
cp hblank.img h1000.img && hmount h1000.img >/dev/null && hcopy -r small/* : && humount
for n in 1000 5000; do
  src=small; [ "$n" = 5000 ] && src=many
  cp blank.img "fdir$n.img" && "$F" "fdir$n.img" mkdir Dir && "$F" "fdir$n.img" put --to Dir "$src"/*
  cp hblank.img "hdir$n.img" && hmount "hdir$n.img" >/dev/null && hmkdir Dir &&
    hcopy -r "$src"/* :Dir: && humount
done
cp blank.img fdir0.img && "$F" fdir0.img mkdir Dir
cp hblank.img hdir0.img && hmount hdir0.img >/dev/null && hmkdir Dir && humount
cp fdir0.img fdir20000.img && "$F" fdir20000.img put --to Dir many20k/*
cp hdir0.img hdir20000.img && hmount hdir20000.img >/dev/null && hcopy -r many20k/* :Dir: && humount
cp blank.img f50k.img && "$F" f50k.img put -r empty50k

# ferry behind /usr/bin/time, for the peak resident memory of each run.
printf '#!/bin/sh\nexec /usr/bin/time -a -o "%s/rss.log" -f %%M "%s" "$@"\n' "$work" "$ferry" \
  > "$work/ferry-rss"
chmod +x "$work/ferry-rss"

results="$work/results.tsv"
: > "$results"

# time_pair KEY PREPARE_FERRY CMD_FERRY PREPARE_OTHER CMD_OTHER: both medians (ms) and
# the peak RSS (KiB) of one more ferry run after its preparation.
time_pair() {
  local key="$1" fprep="$2" fcmd="$3" oprep="$4" ocmd="$5"
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/$key.json" \
    --prepare "$fprep" -n ferry "$fcmd" --prepare "$oprep" -n other "$ocmd" >&2
  # The same command once more with ferry behind /usr/bin/time.
  sh -c "$fprep" >/dev/null 2>&1
  : > "$work/rss.log"
  F="$work/ferry-rss" sh -c "$fcmd" >/dev/null 2>&1 || true
  local rss
  rss=$(sort -n "$work/rss.log" | tail -1)
  python3 - "$work/$key.json" "$key" "$rss" >> "$results" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%s\t%.2f\t%.2f\t%s" % (sys.argv[2], r[0]["median"] * 1000, r[1]["median"] * 1000, sys.argv[3]))
PY
}

echo "bench: timing" >&2
fresh() { echo "cp --sparse=never $1 $2 && sync $2"; }
mount_h() { echo "$(fresh "$1" h.img) && hmount h.img >/dev/null"; }
time_pair put_big "$(fresh blank.img f.img)" '"$F" f.img put big.bin' \
  "$(mount_h hblank.img)" 'hcopy -r big.bin :big.bin'
time_pair put_dd "$(fresh blank.img f.img)" '"$F" f.img put big.bin' \
  "$(fresh hblank.img d.img)" "dd if=big.bin of=d.img bs=1M seek=$first_block_byte oflag=seek_bytes conv=notrunc status=none"
# ferry syncs the image before it returns; the same with the peers made as durable.
time_pair put_big_sync "$(fresh blank.img f.img)" '"$F" f.img put big.bin' \
  "$(mount_h hblank.img)" 'hcopy -r big.bin :big.bin && humount && sync h.img'
time_pair put_dd_sync "$(fresh blank.img f.img)" '"$F" f.img put big.bin' \
  "$(fresh hblank.img d.img)" "dd if=big.bin of=d.img bs=1M seek=$first_block_byte oflag=seek_bytes conv=notrunc,fdatasync status=none"
hmount hbig.img >/dev/null
time_pair get_big "rm -f out/*" '"$F" fbig.img get big.bin out' \
  "rm -f out/*" 'hcopy -r :big.bin out/big.bin'
# The same get against a copy of the host file (ferry does not sync the host files it
# writes, nor does cp).
time_pair get_big_cp "rm -f out/*" '"$F" fbig.img get big.bin out' \
  "rm -f c.out" 'cp big.bin c.out'
time_pair put_1000 "$(fresh blank.img f.img)" '"$F" f.img put small/*' \
  "$(mount_h hblank.img)" 'hcopy -r small/* :'
time_pair put_1000_sync "$(fresh blank.img f.img)" '"$F" f.img put small/*' \
  "$(mount_h hblank.img)" 'hcopy -r small/* : && humount && sync h.img'
hmount hdir1000.img >/dev/null
time_pair ls_1000 "true" '"$F" fdir1000.img ls Dir' "true" 'hls -l Dir'
hmount hdir5000.img >/dev/null
time_pair ls_5000 "true" '"$F" fdir5000.img ls Dir' "true" 'hls -l Dir'
time_pair rm_1000 "$(fresh f1000.img f.img)" 'cd small && "$F" ../f.img rm *' \
  "$(mount_h h1000.img)" 'cd small && hdel *'
time_pair rm_1000_sync "$(fresh f1000.img f.img)" 'cd small && "$F" ../f.img rm *' \
  "$(mount_h h1000.img)" 'cd small && hdel * && humount && sync ../h.img'
time_pair put_20000 "$(fresh fdir0.img f.img)" '"$F" f.img put --to Dir many20k/*' \
  "$(mount_h hdir0.img)" 'hcopy -r many20k/* :Dir:'
hmount hdir20000.img >/dev/null
time_pair ls_20000 "true" '"$F" fdir20000.img ls Dir' "true" 'hls -l Dir'
time_pair get_200 "rm -rf out && mkdir out" '"$F" fdir20000.img get $(cat fnames) out' \
  "rm -rf out && mkdir out" 'hcopy -r $(cat hnames) out/'
# The check has no peer: each volume against itself, for the growth with the file count.
time_pair check_50000 "true" '"$F" f50k.img check' "true" '"$F" fdir5000.img check'
time_pair format "$(fresh hblank.img f.img)" '"$F" f.img format --medium 88mb --name Untitled' \
  "$(fresh hblank.img h.img)" 'hformat -l Untitled h.img'
humount >/dev/null 2>&1 || true

# The writes alone of the batch rows: ferry's pwrite calls, recorded with strace, then
# replayed by write_replay_bench on a fresh copy of the same image (medians of $runs
# replays). Without strace these rows are left out.
replay_writes() {  # replay_writes KEY IMAGE_BEFORE CMD_FERRY
  local key="$1" before="$2" cmd="$3"
  printf '#!/bin/sh\nexec strace -f -qq -e trace=pwrite64 -e signal=none -s 0 -o "%s" "%s" "$@"\n' \
    "$work/$key.strace" "$ferry" > "$work/ferry-strace"
  chmod +x "$work/ferry-strace"
  sh -c "$(fresh "$before" f.img)" >/dev/null 2>&1
  F="$work/ferry-strace" sh -c "$cmd" >/dev/null 2>&1 || true
  python3 - "$work/$key.strace" "$work/$key.writes" <<'PY'
import re, sys
call = re.compile(r"pwrite64\(\d+, .*, (\d+), (\d+)\)\s+=\s+\d+")
with open(sys.argv[2], "w") as out:
    for line in open(sys.argv[1]):
        m = call.search(line)
        if m:
            out.write("%s %s\n" % (m.group(2), m.group(1)))
PY
  sh -c "$(fresh "$before" r.img)" >/dev/null 2>&1
  local ms count
  ms=$("$bench_build/bench/write_replay_bench" r.img "$work/$key.writes" "$runs")
  count=$(wc -l < "$work/$key.writes")
  printf '%s\t%s\t%s\n' "$key" "$ms" "$count" >> "$work/replays.tsv"
}
: > "$work/replays.tsv"
if command -v strace >/dev/null; then
  echo "bench: the writes alone" >&2
  replay_writes put_1000 blank.img '"$F" f.img put small/*'
  replay_writes rm_1000 f1000.img 'cd small && "$F" ../f.img rm *'
fi

table="$work/table.md"
python3 - "$results" "$(nproc)" "$(uname -r)" "$runs" "$work/replays.tsv" > "$table" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    key, f, o, rss = line.rstrip("\n").split("\t")
    rows[key] = (float(f), float(o), int(rss))
replays = {}
for line in open(sys.argv[5]):
    key, ms, count = line.rstrip("\n").split("\t")
    replays[key] = (float(ms), int(count))
def replay_row(key, what, peer):
    if key not in replays:
        return
    ms, count = replays[key]
    other = rows[key][1]
    print("| %s (%s `pwrite` calls, replayed alone) | %.1f | %s | %.1f | %.2f | | | |"
          % (what, "{:,}".format(count), ms, peer, other, ms / other))
cpu = "unknown"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
print("Measured on %s (%s cores), Linux %s; medians of %s runs each." % (cpu, sys.argv[2], sys.argv[3], sys.argv[4]))
print()
print("| work | ferry (ms) | peer | peer (ms) | ferry / peer | target | met | ferry peak RSS (KiB) |")
print("|---|---:|---|---:|---:|---|---|---:|")
def row(key, work, peer, target, limit):
    f, o, rss = rows[key]
    ratio = f / o
    ok = "yes" if ratio <= limit else "**no**"
    print("| %s | %.1f | %s | %.1f | %.2f | %s | %s | %d |" % (work, f, peer, o, ratio, target, ok, rss))
row("put_big", "put one 80,000,000-byte file", "`hcopy -r`", "(≤ 1.0)", 1.0)
row("put_dd", "the same put", "`dd conv=notrunc` (bs=1M)", "(≤ 2.0)", 2.0)
row("put_big_sync", "the same put", "`hcopy -r`, `humount`, `sync` of the image", "(≤ 1.0)", 1.0)
row("put_dd_sync", "the same put", "`dd conv=notrunc,fdatasync` (bs=1M)", "≤ 1.1", 1.1)
row("get_big", "get that file back", "`hcopy -r`", "(≤ 0.7)", 0.7)
row("get_big_cp", "the same get", "`cp` of the 80 MB host file to a new one", "≤ 1.1", 1.1)
row("put_1000", "put 1,000 files of 1,000 bytes in one call", "`hcopy -r`", "≤ 1.0", 1.0)
row("put_1000_sync", "the same put", "`hcopy -r`, `humount`, `sync` of the image", "≤ 0.8", 0.8)
replay_row("put_1000", "the writes of the same put", "`hcopy -r`")
row("ls_1000", "list a directory of 1,000 entries", "`hls -l`", "≤ 0.5", 0.5)
row("ls_5000", "list a directory of 5,000 entries", "`hls -l`", "≤ 0.5", 0.5)
row("ls_20000", "list a directory of 20,000 entries", "`hls -l`", "≤ 0.5", 0.5)
f1, f5, f20 = rows["ls_1000"][0], rows["ls_5000"][0], rows["ls_20000"][0]
print("| listing 5,000 / 1,000 entries (ferry) | %.1f / %.1f | | | %.2f | ≤ 6 | %s | |"
      % (f5, f1, f5 / f1, "yes" if f5 / f1 <= 6 else "**no**"))
print("| listing 20,000 / 1,000 entries (ferry) | %.1f / %.1f | | | %.2f | ≤ 24 | %s | |"
      % (f20, f1, f20 / f1, "yes" if f20 / f1 <= 24 else "**no**"))
row("rm_1000", "delete those 1,000 files in one call", "`hdel`", "≤ 1.0", 1.0)
row("rm_1000_sync", "the same deletion", "`hdel`, `humount`, `sync` of the image", "(≤ 1.0)", 1.0)
replay_row("rm_1000", "the writes of the same deletion", "`hdel`")
row("put_20000", "put 20,000 files of 1,000 bytes into one folder", "`hcopy -r`", "≤ 1.0", 1.0)
per20, per1 = rows["put_20000"][0] / 20000, rows["put_1000"][0] / 1000
print("| cost a file, putting 20,000 / 1,000 (ferry, µs) | %.1f / %.1f | | | %.2f | ≤ 1.2 | %s | |"
      % (per20 * 1000, per1 * 1000, per20 / per1, "yes" if per20 / per1 <= 1.2 else "**no**"))
row("get_200", "get 200 named files from that folder of 20,000", "`hcopy -r`", "≤ 1.0", 1.0)
f, o, rss = rows["check_50000"]
print("| check a volume of 50,000 files | %.1f | ferry, 5,000 files | %.1f | %.2f (files 10.0) | linear, ≤ 8,192 KiB | %s | %d |"
      % (f, o, f / o, "yes" if f / o <= 12 and rss <= 8192 else "**no**", rss))
f, o, rss = rows["format"]
print("| format an 88 MB image | %.1f | `hformat` | %.1f | %.2f | ≤ 20 ms | %s | %d |"
      % (f, o, f / o, "yes" if f <= 20 else "**no**", rss))
peak = max(r[2] for k, r in rows.items() if k != "check_50000")
print("| peak resident memory of any ferry run above (the check excepted) | | | | | ≤ 4,096 KiB | %s | %d |"
      % ("yes" if peak <= 4096 else "**no**", peak))
PY
cat "$table"

echo "bench: the engine's inner loops" >&2
engine="$work/engine.txt"
{
  echo '```'
  "$bench_build/bench/engine_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^(BM_|Benchmark|-)'
  echo '```'
} > "$engine"
cat "$engine"

echo "bench: fault injection and crash points" >&2
faults="$work/faults.md"
{
  echo "| command | failing call | how | runs | failure reported | recovered, whole | volume checks clean |"
  echo "|---|---|---|---:|---:|---:|---:|"
  "$bench_build/tests/files_tests" --gtest_filter='FaultInjection*' 2>/dev/null | grep '^| '
  echo
  FERRY_BIN_DIR="$bench_build" XDG_CONFIG_HOME="$work" "$bench_build/tests/cli_tests" \
    --gtest_filter='Durability*' 2>/dev/null | grep -E '^(crash sweep|durability):' | sed 's/^/    /'
} > "$faults"
cat "$faults"

if [ "$write_readme" = 1 ]; then
  readme="$here/README.md"
  python3 - "$readme" "bench" "$table" "engine" "$engine" "faults" "$faults" <<'PY'
import sys
readme = sys.argv[1]
text = open(readme).read()
for name, path in zip(sys.argv[2::2], sys.argv[3::2]):
    begin, end = "<!-- %s:begin -->" % name, "<!-- %s:end -->" % name
    a, b = text.index(begin) + len(begin), text.index(end)
    text = text[:a] + "\n" + open(path).read() + text[b:]
open(readme, "w").write(text)
PY
  echo "bench: tables written to $readme" >&2
fi
