#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the first-steps example there as an
# application would, through pkg-config with a strict C99 compiler, and through the CMake package;
# then runs the program.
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

# The command-line find is installed beside them and finds the libraries from its own place.
"$prefix/bin/zkel-find" --help | grep -q "usage: zkel-find"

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
CMAKE
cmake -S "$scratch/app" -B "$scratch/app/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${extra[*]}" -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}" >/dev/null
cmake --build "$scratch/app/build" >/dev/null
"$scratch/app/build/first_image" "$scratch/app" >/dev/null
echo "installed tree: pkg-config and CMake package builds run"
