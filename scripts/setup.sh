#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the viewer and the tests need
# (clang and its libFuzzer runtime for the fuzz targets).
# As root it installs what is missing; otherwise it says what to run.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    libogre-1.12-dev ogre-1.12-tools
    libcegui-mk2-dev libcegui-mk2-data
    libois-dev libsdl2-dev libx11-dev
    libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev
    xvfb xdotool x11-utils libgl1-mesa-dri imagemagick fonts-dejavu-core
    openbox wmctrl
    libassimp-dev assimp-testmodels
    clang-14 libclang-rt-14-dev
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
