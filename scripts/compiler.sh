# shellcheck shell=bash
# The compiler of every build the scripts make (sourced by scripts/build,
# scripts/run and scripts/sanitize; bash).
#
# vm_pick_compiler <build-dir> [cmake-args...]: with neither CC nor CXX set
# (nor a compiler among the cmake arguments, which cmake itself handles), exports
# CC=clang CXX=clang++ when clang is installed (scripts/setup installs it),
# so what a user builds is what CI tests; the system's default compiler
# otherwise. A CC or CXX the user sets is kept. Then, when <build-dir> was
# already configured with another compiler (CMake keeps a folder's compiler
# and would silently go on with the old one), says so and returns 1.
vm_pick_compiler() {
  local dir=$1 arg
  shift
  for arg in "$@"; do
    case "$arg" in -DCMAKE_C_COMPILER=* | -DCMAKE_CXX_COMPILER=*) return 0 ;; esac
  done
  if [ -z "${CC:-}" ] && [ -z "${CXX:-}" ] &&
    command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then
    export CC=clang CXX=clang++
  fi
  [ -f "$dir/CMakeCache.txt" ] || return 0
  local lang var want had
  for lang in C CXX; do
    if [ "$lang" = C ]; then var=${CC:-cc}; else var=${CXX:-c++}; fi
    want=$(command -v "${var%% *}" 2>/dev/null || true)
    had=$(sed -n "s/^CMAKE_${lang}_COMPILER:[A-Z]*=//p" "$dir/CMakeCache.txt")
    [ -n "$want" ] && [ -n "$had" ] || continue
    case "$had" in /*) ;; *) had=$(command -v "$had" 2>/dev/null || echo "$had") ;; esac
    # /usr/bin/c++ and /usr/bin/g++ are one compiler: compare what they name.
    if [ "$(readlink -f "$want")" != "$(readlink -f "$had")" ]; then
      echo "$dir/ was configured with $had; this build uses ${var%% *} ($want)." >&2
      echo "CMake keeps a folder's compiler: remove the folder (rm -rf $dir) to build it" \
        "again with ${var%% *}, give this build a folder of its own (BUILD_DIR=...;" \
        "for scripts/sanitize ASAN_BUILD_DIR or TSAN_BUILD_DIR), or set CC and CXX to" \
        "the folder's compiler." >&2
      return 1
    fi
  done
}

# vm_configure <build-dir> [cmake-args...]: configures <build-dir> only when it
# is new or was last configured here with other arguments; with no arguments,
# only when it is new (the folder keeps the options it has). A build re-runs
# the configure step itself when a CMakeLists.txt changes; configuring again
# every time rewrote the test lists under a ctest running in the same folder.
vm_configure() {
  local dir=$1
  shift
  local args="$*" stamp="$dir/.vm-configure-args"
  if [ -f "$dir/build.ninja" ]; then
    [ -n "$args" ] || return 0
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$args" ] && return 0
  fi
  cmake -S . -B "$dir" -G Ninja "$@" || return 1
  printf '%s' "$args" > "$stamp"
}
