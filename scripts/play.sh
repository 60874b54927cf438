#!/usr/bin/env bash
# Builds the game and starts it on a copy of the generated sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets ccache share objects between clones of the tree in other folders.
export CCACHE_BASEDIR="$PWD"
# Debug information names the build folder; without this every clone misses.
export CCACHE_NOHASHDIR=1
bash scripts/install-deps.sh
cmake --preset default >/dev/null
# The game plays on a copy of the generated set, so the set the tests read
# stays as generated; the first copy keeps what earlier plays wrote into the
# set itself (a key file), which the next generation leaves out.
sample=build/default/sample-data
play=build/default/play-data
if [ ! -d "$play" ] && [ -d "$sample" ]; then
  cp -a "$sample" "$play"
fi
cmake --build --preset default --target trevok sample_data
# The generated files anew; what the game wrote (key file, log, caches) stays.
mkdir -p "$play"
cp -a "$sample/." "$play/"
exec build/default/trevok -w "$PWD/$play" "$@"
