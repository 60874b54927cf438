#!/usr/bin/env bash
# Builds everything and runs every test. PRESET=debug (or tsan) picks a
# sanitizer build; the default is the RelWithDebInfo build.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets ccache share objects between clones of the tree in other folders.
export CCACHE_BASEDIR="$PWD"
# Debug information names the build folder; without this every clone misses.
export CCACHE_NOHASHDIR=1
bash scripts/install-deps.sh
preset="${PRESET:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# Drawing tests need a display; a virtual one is started when there is none.
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  run=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
status=0
# One slot more than the processors: the played cases keep two slots while
# they wait on the game's frames, and many cases wait on a clock or a socket.
"${run[@]}" ctest --preset "$preset" -j "$(( $(nproc) + 1 ))" || status=$?
if [ "$status" -ne 0 ]; then
  # The failures' own output, at the end of the log where it is read; the
  # run still fails whatever the second run shows.
  echo "=== the failed tests again, one at a time, with their output"
  "${run[@]}" ctest --preset "$preset" --rerun-failed --output-on-failure 2>&1 | tail -n 400 || true
fi
exit "$status"
