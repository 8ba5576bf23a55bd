#!/usr/bin/env bash
# Compiler launcher of the shared precompiled headers' own targets
# (cmake/VmBuildSpeed.cmake), used when ccache is:
#   vm_pch_launcher.sh <source-dir> <binary-dir> <compiler> <args...>
# Compiles as asked, without the cache; when the output is a precompiled
# header, then writes <header>.sum beside it, which ccache hashes in place of
# the header (CCACHE_PCH_EXTSUM) for every object compiled with it.
#
# Why: a compiled header names the files it was made from by absolute path
# (and clang adds their times), so its bytes differ from one checkout folder
# to the next and every object compiled with it missed the cache in a new
# folder (a clean clone, as CI makes). The sum is path-free: the compiler's
# version, its arguments, and the preprocessed header with its macros, the
# two folders replaced by fixed names; it changes whenever the header's
# contents, flags or compiler do. The header itself is never taken from the
# cache: one compiled in another folder names that folder's files, which the
# compiler checks, and fails on, whenever an object using it is compiled.
set -euo pipefail
src=$1 bin=$2
shift 2

out= prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
case "$out" in
  *.pch | *.gch) ;;
  *) exec "$@" ;;
esac

rm -f "$out.sum"
"$@"

# The same command, preprocessing only: without its output, dependency file
# and precompiled-header options.
compiler=$1
shift
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o | -MT | -MF | -MQ) shift 2 ;;
    -c | -MD | -MMD) shift ;;
    -Xclang)
      if [ "${2:-}" = -emit-pch ]; then shift 2; else args+=("$1"); shift; fi ;;
    *) args+=("$1"); shift ;;
  esac
done
literal() { printf '%s' "$1" | sed 's/[][\\.*^$|]/\\&/g'; }
path_free() { sed -e "s|$(literal "$bin")|@VM_BINARY_DIR@|g" -e "s|$(literal "$src")|@VM_SOURCE_DIR@|g"; }
{
  "$compiler" --version
  printf '%s\n' "${args[@]}" | path_free
  "$compiler" "${args[@]}" -E -P -dD -o - | path_free
} | sha256sum > "$out.sum.tmp"
mv "$out.sum.tmp" "$out.sum"
