#!/usr/bin/env bash
# check-format.sh -- fails when any C++ file of the project is not formatted as .clang-format says,
# and lists the files. Fix with: clang-format -i $(git ls-files '*.cpp' '*.h').
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'check-format: not formatted as .clang-format says:\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
