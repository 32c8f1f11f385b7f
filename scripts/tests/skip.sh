# Sourced by shell tests: how a check that cannot be made here ends the test.
# zel_skip_check REASON: a skip (exit 77; register the test with SKIP_RETURN_CODE 77), or a
# failure (exit 1) under the tests' strict switch ZEL_TESTS_STRICT=1.
zel_skip_check() {
  if [ -n "${ZEL_TESTS_STRICT:-}" ] && [ "${ZEL_TESTS_STRICT}" != 0 ]; then
    echo "FAIL: a check was skipped under ZEL_TESTS_STRICT=1: $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}
