#!/usr/bin/env bash
# Installs the build tools and libraries zark needs, when any is missing
# (Debian or Ubuntu).
set -euo pipefail

need=()
for tool in cmake g++ clang; do
  command -v "$tool" >/dev/null 2>&1 || need+=("$tool")
done
for pkg in zlib1g-dev libgtest-dev libclang-rt-14-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing missing packages (${need[*]})"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  $SUDO apt-get install -y cmake g++ clang libclang-rt-14-dev zlib1g-dev libgtest-dev
fi
