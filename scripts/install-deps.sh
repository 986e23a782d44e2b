#!/bin/sh
# Installs every Debian package the build and the tests need that is not present yet.
set -e
PKGS="build-essential cmake ninja-build ccache pkg-config clang lld libclang-rt-14-dev \
libsdl2-dev libepoxy-dev liblua5.1-0-dev libtinyxml-dev libogg-dev libvorbis-dev libtheora-dev \
libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libstb-dev libgtk-3-dev \
libgtest-dev libgmock-dev googletest libbenchmark-dev \
xvfb xauth xdotool x11-utils imagemagick libgl1-mesa-dri libglx-mesa0 mesa-utils"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "install-deps: installing$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends $missing
