#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehavior-
# Sanitizer) and runs every one of them for SECONDS, one after the other, each in one
# process. Each target starts from the seeds in fuzz/corpus/ and from its own corpus
# fuzz/corpus-<target>/ when there is one; what it finds new goes to its working corpus
# under the build folder, crashes to build-fuzz/crashes/<target>/.
#
# Usage: fuzz/run.sh SECONDS [TARGET...]     (default: every fuzz_* target)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${1:?usage: fuzz/run.sh SECONDS [TARGET...]}"
shift
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERRY_FUZZ=ON >/dev/null
cmake --build "$build" -j4 >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
status=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$work" "$crashes"
  cp -n "$here"/corpus/* "$work"/ 2>/dev/null || true
  [ -d "$here/corpus-$target" ] && cp -n "$here/corpus-$target"/* "$work"/ 2>/dev/null || true
  echo "fuzz: $target for $seconds s" >&2
  if ! (cd "$crashes" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" 2>&1 | tail -25); then
    status=1
  fi
  if ls "$crashes"/crash-* "$crashes"/leak-* "$crashes"/timeout-* >/dev/null 2>&1; then
    echo "fuzz: $target found problems, see $crashes" >&2
    status=1
  fi
done
exit $status
