#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the first-steps example and the README's
# find there as an application would, through pkg-config with a strict C99 compiler (as the
# README says, with an rpath) and through the CMake package; then runs the programs with no
# library path in the environment, the find on a picture of the find demonstration.
set -euo pipefail
build=$1
source_dir=$(cd "$2" && pwd)
cc=${3:-cc}
# In a sanitizer build the application is built with the same sanitizers as the libraries.
extra=()
[[ -n "${4:-}" ]] && extra=(-fsanitize="$4" -fno-omit-frame-pointer)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name zorkel.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir zorkel)
# The installed tree holds the versioned libraries and exactly the two public headers.
ls "$libdir"/libzorkel.so.0 "$libdir"/libzor.so.0 >/dev/null
headers=$(cd "$prefix/include" && find . -name '*.h' | sort | tr '\n' ' ')
if [[ "$headers" != "./zor/zor.h ./zorkel/zorkel.h " ]]; then
  echo "installed headers: $headers"
  exit 1
fi

unset LD_LIBRARY_PATH
# The command-line find is installed beside them and finds the libraries from its own place.
"$prefix/bin/zkel-find" --help | grep -q "usage: zkel-find"

# The README's find, as it stands there: the C block of its "Find a part" section.
awk '/^## Find a part/ {part = 1} part && /^```$/ && inside {exit} inside {print} part && /^```c$/ {inside = 1}' \
  "$source_dir/README.md" >"$scratch/find_part.c"
grep -q "ZkelFind" "$scratch/find_part.c"
"$build/find_demo" "$scratch" >/dev/null
# Its model: the region around the first copy, found where it was cut (its centre, score 100) and
# in the other copies. The README's find keeps the default time-out of 2 s, which a sanitizer's
# slowdown (5 to 15 times) can reach before every copy is found: there the first copy is enough.
copies=6
[[ -n "${4:-}" ]] && copies=1
check_find() {
  "$@" "$scratch/find.png" 60 80 150 90 "$scratch/find.png" "$scratch/drawn.png" >"$scratch/found.txt"
  awk -v copies="$copies" '$1 == "0:" && ($3 - 134.5) ^ 2 < 0.01 && ($5 - 124.5) ^ 2 < 0.01 && $9 >= 99 {first = 1} END {exit !(first && NR >= copies)}' \
    "$scratch/found.txt" || { cat "$scratch/found.txt"; exit 1; }
  [[ -s "$scratch/drawn.png" ]]
  rm "$scratch/drawn.png"
}
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "${extra[@]}" -o "$scratch/find_part" "$scratch/find_part.c" \
  $(pkg-config --cflags --libs zorkel) -Wl,-rpath,"$(pkg-config --variable=libdir zorkel)"
check_find "$scratch/find_part"

# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "${extra[@]}" -o "$scratch/first_image" "$source_dir/examples/first_image.c" \
  $(pkg-config --cflags --libs zorkel) -Wl,-rpath,"$libdir"
"$scratch/first_image" "$scratch"

mkdir -p "$scratch/app"
cat >"$scratch/app/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(first_image C)
find_package(zorkel 0.1 REQUIRED)
add_executable(first_image "$source_dir/examples/first_image.c")
target_link_libraries(first_image PRIVATE zorkel::zorkel)
add_executable(find_part "$scratch/find_part.c")
target_link_libraries(find_part PRIVATE zorkel::zorkel)
CMAKE
cmake -S "$scratch/app" -B "$scratch/app/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${extra[*]}" -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}" >/dev/null
cmake --build "$scratch/app/build" >/dev/null
"$scratch/app/build/first_image" "$scratch/app" >/dev/null
check_find "$scratch/app/build/find_part"
echo "installed tree: pkg-config and CMake package builds run"
