# The package tests' tally, sourced by each: check() runs a command that must succeed,
# same() compares an expected text with the actual one, report() prints the counts and fails
# the test when a check failed.
failures=0
passed=0

check() {  # description, then a command that must succeed
    description=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $description" >&2
        failures=$((failures + 1))
    fi
}

same() {  # description, expected, actual
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1))
    else
        printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}

report() {  # [prefix]
    echo "${1:+$1: }$passed passed, $failures failed"
    [ "$failures" -eq 0 ]
}
