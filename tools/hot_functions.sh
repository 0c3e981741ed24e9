#!/usr/bin/env bash
# Writes cli/hot_functions.txt: the functions (symbol names, as the linker knows them)
# that ferry's common runs call, in the order of the runs that first call them, for the
# linker to lay out together (cli/CMakeLists.txt). The kernel maps a program's code in
# blocks of 64 KiB or more around each page a run touches, so a run that touches a few
# functions spread over the whole binary holds all of its code resident; laid out
# together, they take a few blocks. Each command runs once under callgrind, on volumes
# made here.
#
# Usage: tools/hot_functions.sh [FERRY]   (default build-rel/cli/ferry, a Release build)
# Run it again when the verbs change much; a function the list does not name is laid
# out after those it names, so a list out of date costs memory, never correctness.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
ferry="$(realpath "${1:-$root/build-rel/cli/ferry}")"
command -v valgrind >/dev/null || { echo "hot_functions: valgrind is not installed" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/ferry-hot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p small tree/sub out outr
for i in $(seq 1 60); do head -c $((i * 37)) /dev/urandom > "small/f$i.txt"; done
printf 'line one\nline two\n' > note.txt
head -c 300000 /dev/urandom > big.bin
cp small/f1.txt tree/a; cp small/f2.txt tree/sub/b
"$ferry" v.img format --medium 88mb --name Untitled >/dev/null
"$ferry" d.img format --medium floppy --name Floppy >/dev/null

: > "$work/calls.txt"
profile() {  # profile ARGS...: one run of ferry ARGS under callgrind
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.out" \
    "$ferry" "$@" >/dev/null 2>"$work/cg.err" || true
  # The names callgrind gives each function the first time it names it, those no run
  # before called, in name order (so that the list changes only where the code does).
  sed -nE "s/^c?fn=\([0-9]+\) (.*)$/\1/p" "$work/cg.out" | sed -E "s/'[0-9]+$//" |
    grep -v '^0x' | LC_ALL=C sort -u > "$work/run.txt"
  grep -vxF -f "$work/calls.txt" "$work/run.txt" >> "$work/calls.txt" || true
}
# The bench's rows first: put of many files, listing, get, rm, the large put and get.
profile v.img mkdir Dir
profile v.img put --to Dir small/f1.txt small/f2.txt small/f3.txt small/f4.txt small/f5.txt \
  small/f6.txt small/f7.txt small/f8.txt small/f9.txt small/f10.txt
profile v.img put small/*
profile v.img ls Dir
profile v.img ls -l
profile v.img info
profile v.img get Dir:f1.txt Dir:f2.txt Dir:f3.txt out
cd small && profile ../v.img rm f1.txt f2.txt f3.txt && cd ..
profile v.img put big.bin
profile v.img get big.bin out
profile v.img check
# The other verbs.
profile v.img put -r tree
profile v.img put -t note.txt --to Dir
profile v.img get -r tree outr
profile v.img ls -R
profile v.img cat Dir:note.txt
profile v.img mv Dir:note.txt Dir:note2.txt
profile v.img attr --type TEXT --creator ttxt Dir:note2.txt
profile v.img rm -r tree
profile v.img label Backup
profile d.img put note.txt
profile n.img format --medium 44mb
cp calls.txt "$root/cli/hot_functions.txt"
echo "hot_functions: $(wc -l < "$root/cli/hot_functions.txt") functions in cli/hot_functions.txt" >&2
