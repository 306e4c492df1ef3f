#!/bin/bash
# Every C++ source and header in the repository is laid out as the project's
# .clang-format says, so that a change shows only what it changes. To mend:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -u
cd "${SOURCE_DIR:-$(dirname "$0")/..}" || exit 1
command -v clang-format >/dev/null || { echo "FAIL: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no sources listed by git" >&2; exit 1; }
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "FAIL: not laid out as .clang-format says (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1)):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "PASS: ${#files[@]} files laid out as .clang-format says"
