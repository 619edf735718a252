#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing NorvelSetup need.
# Safe to run again: only missing packages are fetched.
set -euo pipefail

packages=(
    build-essential g++ clang libclang-rt-14-dev clang-format clang-tidy cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
    libc-bin
    dosfstools exfatprogs exfat-fuse fusefat mount mtools
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-image-formats-plugins qt6-translations-l10n libgl-dev libfontconfig-dev fonts-nanum
    libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev minisign
    libsystemd-dev udisks2 udev dbus e2fsprogs
    xvfb xauth poppler-utils
    lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
