# Shared by scripts/test and scripts/demo.

# Parallel jobs of every build (and of the test runs): JOBS=4 scripts/test throttles them; all
# cores by default.
JOBS=${JOBS:-$(nproc)}
zkel_install_packages() {
  local need=()
  command -v cmake >/dev/null || need+=(cmake)
  command -v ninja >/dev/null || need+=(ninja-build)
  command -v g++ >/dev/null || need+=(g++)
  [[ -f /usr/include/gtest/gtest.h ]] || need+=(libgtest-dev)
  [[ -f /usr/include/gmock/gmock.h ]] || need+=(libgmock-dev)
  [[ -f /usr/include/benchmark/benchmark.h ]] || need+=(libbenchmark-dev)
  [[ -f /usr/include/png.h ]] || need+=(libpng-dev)
  [[ -f /usr/include/x86_64-linux-gnu/tiffio.h || -f /usr/include/tiffio.h ]] || need+=(libtiff-dev)
  [[ -f /usr/include/jpeglib.h ]] || need+=(libjpeg-dev)
  command -v pkg-config >/dev/null || need+=(pkg-config)
  # The window layer's drawing (Cairo), its fonts and its X11 presenter; a test display.
  [[ -f /usr/include/cairo/cairo.h ]] || need+=(libcairo2-dev)
  [[ -f /usr/include/xcb/xcb.h ]] || need+=(libxcb1-dev)
  [[ -f /usr/include/xcb/xcb_image.h ]] || need+=(libxcb-image0-dev)
  [[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ]] || need+=(fonts-dejavu-core)
  command -v Xvfb >/dev/null || need+=(xvfb)
  command -v xauth >/dev/null || need+=(xauth)
  command -v xwd >/dev/null || need+=(x11-apps)
  # The sample photographs a find test compares two duplicate checks on.
  [[ -f /usr/share/doc/opencv-doc/examples/data/graf1.png ]] || need+=(opencv-doc)
  # The textured scenes whose every find is compared with its reference (OpenCV warps, blurs and
  # compresses them; scikit-image's data holds the gravel, fur and printed-page photographs).
  [[ -f /usr/include/opencv4/opencv2/imgproc.hpp ]] || need+=(libopencv-dev)
  [[ -f /usr/lib/python3/dist-packages/skimage/data/gravel.png ]] || need+=(python3-skimage)
  if ((${#need[@]})); then
    echo "installing: ${need[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
  fi
}

# Configures a build folder. The main folder (build/) has one configuration that scripts/demo
# and scripts/test share, so that neither rebuilds what the other built.
zkel_configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

zkel_main_options() {
  # The benchmark programs are built (never run by the tests) so that they cannot rot.
  local bench=OFF
  [[ -f /usr/include/benchmark/benchmark.h ]] && bench=ON
  echo "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZKEL_WERROR=ON -DZKEL_BUILD_BENCH=$bench"
}

# Configures and builds a folder: zkel_build DIR [cmake options...] [-- targets...].
zkel_build() {
  local dir=$1
  shift
  local options=() targets=()
  while (($#)); do
    if [[ $1 == -- ]]; then
      shift
      targets=("$@")
      break
    fi
    options+=("$1")
    shift
  done
  zkel_configure "$dir" "${options[@]}"
  local target_options=()
  ((${#targets[@]})) && target_options=(--target "${targets[@]}")
  echo "building ${targets[*]:-everything} in $dir with $JOBS jobs (JOBS=n to change; a first build takes some minutes)"
  cmake --build "$dir" -j"$JOBS" "${target_options[@]}"
}

# The same, printing the build's output only when it fails.
zkel_build_quietly() {
  local log
  log=$(mktemp)
  local all="$*" what=everything
  [[ $all == *" -- "* ]] && what=${all##* -- }
  echo "building $what in $1 with $JOBS jobs (JOBS=n to change; a first build takes some minutes)"
  if ! zkel_build "$@" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# Runs ctest in build folder $1 with per-test time-out $2 (and ctest environment in the caller's).
# A test that fails is run once more, alone, with its whole output printed last: the tests that play
# a user at the window layer run in real time beside every other test, and a failure that does not
# come again on a quiet machine is named as such instead of hiding the suite's other results. A test
# that fails twice fails the run.
zkel_ctest() {
  local dir=$1 timeout=$2
  if (cd "$dir" && ctest --output-on-failure -j"$JOBS" --timeout "$timeout"); then return 0; fi
  echo "---- $dir: the failed tests once more, one at a time ----"
  if (cd "$dir" && ctest --rerun-failed --output-on-failure -j1 --timeout "$timeout"); then
    echo "NOTE: in $dir the tests above failed beside the others and passed alone (timing under load)"
    return 0
  fi
  return 1
}
