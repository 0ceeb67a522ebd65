#!/usr/bin/env bash
# Builds the Debian package of the installed shell from the build tree:
#   bash scripts/package.sh            -> build/package/tockwise-capture_<version>_<arch>.deb
# TOCKWISE_BUILD_DIR picks another build tree. The shell is signed with the
# builder's key ($TOCKWISE_SIGNING_DIR, else ~/.local/share/tockwise-signing),
# which never enters the package.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TOCKWISE_BUILD_DIR:-build}
bash scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" tockwise-capture tockwise-codesign tockwise-ui tockwise-backend tockwise-backend-folder

out=$build/package
rm -rf "$out"
mkdir -p "$out"
# Packs what the install rules put into a staging tree; the build itself was done above.
(cd "$build" && cpack -G DEB -B "$PWD/package" >package-cpack.log 2>&1) || {
    cat "$build/package-cpack.log" >&2
    exit 1
}
deb=$(ls "$out"/tockwise-capture_*.deb)
# Lintian's errors fail the build; its kept warnings are listed in the README.
lintian --fail-on error "$deb"
echo "$deb"
