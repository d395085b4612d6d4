#!/usr/bin/env bash
# Incremental developer build: configures once into build/dev (test extensions on), builds,
# and copies the extension modules next to the package sources, so that
# `PYTHONPATH=src python -m pytest` runs the tests without installing anything.
set -euo pipefail
cd "$(dirname "$0")/.."
py=${PYTHON:-python}
if [ ! -f build/dev/build.ninja ]; then
  cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUSK_TEST_HOOKS=ON \
    -DPython_EXECUTABLE="$(command -v "$py")" \
    -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" >/dev/null
fi
cmake --build build/dev -j "${JOBS:-4}"
# Replaced by rename, never overwritten in place: a running interpreter that has a module
# mapped would crash when its file is rewritten under it.
for module in build/dev/*.so; do
  target=src/vusk_chunker/$(basename "$module")
  cp "$module" "$target.new"
  mv -f "$target.new" "$target"
done
