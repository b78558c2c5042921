#!/usr/bin/env bash
# Rewrites the C++ sources with clang-format and the page with Prettier, the
# layouts scripts/check-format.sh checks. Lint findings are fixed by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files --cached --others --exclude-standard -z -- '*.cpp' '*.h' '*.c' |
  xargs -0 -r clang-format-14 -i
cd web
npx --no-install prettier --write --log-level warn .
