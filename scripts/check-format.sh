#!/usr/bin/env bash
# Checks the layout of the C++ sources (clang-format, .clang-format) and of
# the page (Prettier), and lints the page (ESLint with typescript-eslint, the
# promise rules with the page's types).
# Prints the files that differ; exits 1 when any check fails.
# scripts/format.sh rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

mapfile -t cxx < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c')
# One run over every file; each difference is reported as "file:line:col: error: ...".
mapfile -t unformatted < <(clang-format-14 --dry-run "${cxx[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: [a-z]*: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#unformatted[@]})); then
  echo "check-format: not formatted by clang-format (run scripts/format.sh):"
  printf '  %s\n' "${unformatted[@]}"
  status=1
fi

cd web
if ! npx --no-install prettier --check --log-level warn . >/tmp/check-format-prettier.$$ 2>&1; then
  echo "check-format: not formatted by Prettier (run scripts/format.sh):"
  sed -e 's/^\[warn\] /  /' /tmp/check-format-prettier.$$ | grep -v 'Code style issues' || true
  status=1
fi
rm -f /tmp/check-format-prettier.$$
if ! npx --no-install eslint --max-warnings 0 .; then
  echo "check-format: ESLint found problems in the page (listed above)"
  status=1
fi

exit "$status"
