#!/usr/bin/env bash
# Fails when a tracked file other than Markdown reaches outside the repository through the
# reference folder beside the checkout: a clone alone must build and pass its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# The folder's name is put together here, so that this script does not name it itself.
folder="shar""ed"
found=$(git ls-files -z -- ':(exclude)*.md' |
  xargs -0 -r grep -l -e "\.\.[/\\]$folder" -- || true)
if [ -n "$found" ]; then
  echo "check-standalone: these tracked files name ../$folder:" >&2
  echo "$found" >&2
  exit 1
fi
echo "check-standalone: no tracked file outside *.md names ../$folder"
