#!/usr/bin/env bash
# Sets up what is missing and builds every deliverable into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build
cmake --build build -j "$(nproc)"
