#!/usr/bin/env bash
# Fails when a tracked file other than Markdown reaches outside the repository through ../shared:
# a clone alone must build and pass its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# This script is left out: its own messages name the folder.
found=$(git ls-files -z -- ':(exclude)*.md' ':(exclude)scripts/check-standalone.sh' |
  xargs -0 -r grep -l -e '\.\.[/\\]shared' -- || true)
if [ -n "$found" ]; then
  echo "check-standalone: these tracked files name ../shared:" >&2
  echo "$found" >&2
  exit 1
fi
echo "check-standalone: no tracked file outside *.md names ../shared"
