#!/usr/bin/env bash
# The C++ sources are formatted as .clang-format says; tables meant to be read side by
# side are fenced with "clang-format off" and "on".
set -euo pipefail
cd "$(dirname "$0")/../.."

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
echo "format: $(git ls-files '*.cpp' '*.h' | wc -l) sources clean"
