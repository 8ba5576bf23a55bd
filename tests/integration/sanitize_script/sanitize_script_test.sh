#!/usr/bin/env bash
# Runs a copy of scripts/sanitize (and scripts/build) in a throw-away
# repository, with cmake and ctest replaced by stand-ins: cmake makes the
# build folder, ctest runs there and writes one AddressSanitizer report where
# the script told it to (log_path). For an absolute and a relative
# ASAN_BUILD_DIR, the script must build and test in that folder, find the
# report there and fail; nothing may appear under <repository>/<absolute path>.
#
#   sanitize_script_test.sh SCRIPTS_DIR
set -euo pipefail
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

repo=$work/repo
mkdir -p "$repo/scripts" "$work/bin"
cp "$scripts/sanitize" "$scripts/build" "$scripts/compiler.sh" "$repo/scripts/"

cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
# Configure: make the -B folder. Build: nothing to do.
while [ $# -gt 0 ]; do
  if [ "$1" = -B ]; then mkdir -p "$2"; shift; fi
  shift
done
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
pwd >"$SANITIZE_TEST_RECORD"
log=${ASAN_OPTIONS#log_path=}
log=${log%%:*}
echo "==1==ERROR: AddressSanitizer: stand-in report" >"$log.1"
STUB
chmod +x "$work/bin/cmake" "$work/bin/ctest"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# check DIR_AS_GIVEN EXPECTED_ABSOLUTE_DIR
check() {
  local given=$1 expected=$2 out rc=0
  export SANITIZE_TEST_RECORD=$work/ctest-ran-in
  rm -f "$SANITIZE_TEST_RECORD"
  out=$(PATH="$work/bin:$PATH" SANITIZERS=address ASAN_BUILD_DIR=$given CTEST_JOBS=1 BUILD_JOBS=1 \
    "$repo/scripts/sanitize" 2>&1) || rc=$?
  [ "$rc" -ne 0 ] || fail "$given: a sanitizer report must fail the run"
  [ "$(cat "$SANITIZE_TEST_RECORD" 2>/dev/null)" = "$expected" ] ||
    fail "$given: ctest ran in '$(cat "$SANITIZE_TEST_RECORD" 2>/dev/null)', not $expected"
  [ -f "$expected/sanitizer-logs/asan.1" ] || fail "$given: no report under $expected/sanitizer-logs"
  grep -q "stand-in report" <<<"$out" || fail "$given: the report was not printed"
}

check "$work/asan-abs" "$work/asan-abs"
[ ! -e "$repo/${work#/}" ] || fail "an absolute build folder was made inside the repository: $repo/${work#/}"
check "asan-rel" "$repo/asan-rel"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "sanitize build folders: ok"
