#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the player and plays the shipped lesson.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVO_WERROR=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quelvo
exec ./build/quelvo
