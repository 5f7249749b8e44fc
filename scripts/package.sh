#!/usr/bin/env bash
# Installs what is missing, builds in build/ as run.sh does (RelWithDebInfo; the package gets the
# executable stripped) and packs the build as a Debian package: build/burrowkin_<version>_<arch>.deb.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bk_install "${BK_RUNTIME_PACKAGES[@]}" "${BK_PACKAGE_PACKAGES[@]}"
bk_build "$BK_ROOT/build"
cd "$BK_ROOT/build"
rm -f burrowkin_*.deb
cpack -G DEB
