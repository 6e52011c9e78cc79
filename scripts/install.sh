#!/usr/bin/env bash
# Installs what building needs, builds the Debian package without the tests
# and the benchmark in build-deb/, and installs it with apt, which brings
# the libraries it needs. Works as root and as a user who may use sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh build
build_dir=${BUILD_DIR:-build-deb}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVOREL_BUILD_BENCH=OFF
cmake --build "$build_dir"
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB)
# The programs and the library they link; libvorel-dev and python3-vorel
# are left beside them in the build folder for whoever wants them.
debs=()
for package in vorel-manager libvorel0; do
  for deb in "$build_dir"/"${package}"_*.deb; do
    [[ -f $deb ]] && debs+=("$(realpath "$deb")")
  done
done
if [[ $(id -u) -eq 0 ]]; then
  apt-get install -y "${debs[@]}"
else
  sudo apt-get install -y "${debs[@]}"
fi
