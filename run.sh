#!/usr/bin/env bash
# Installs what is missing, builds Talvero and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps
cmake -S . -B build -G Ninja -DTALVERO_TESTS=OFF >/dev/null
cmake --build build
exec ./build/talvero "$@"
