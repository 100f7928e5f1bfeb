#!/usr/bin/env bash
# Builds the web host with Debian's Emscripten into build/web/site (the "web" CMake preset), ready
# for `node host/web/serve.mjs build/web/site`. Needs: apt-get install emscripten.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v em++ >/dev/null; then
  echo "build.sh: em++ not found; install Debian's emscripten package" >&2
  exit 2
fi
# Debian's Emscripten finds its node modules (acorn) and its python only through these.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}
cmake --preset web
# The presets leave the jobs to CMake, which takes them from here.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --build --preset web
echo "site: $(pwd)/build/web/site"
