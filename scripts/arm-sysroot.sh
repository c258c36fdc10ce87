#!/usr/bin/env bash
# arm-sysroot.sh DIR -- downloads Debian's armel SDL 1.2 development packages and everything they depend on
# into DIR/sysroot, with apt's own state in DIR/apt, leaving the host's package state alone
set -euo pipefail

dir=$(mkdir -p "$1" && cd "$1" && pwd)
root=$dir/sysroot
apt=$dir/apt
# What the game, its tools and its tests build and link against; the C++ runtime comes along for the
# emulator, which loads every shared library from the sysroot.
packages="libsdl1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev libsdl-mixer1.2-dev libpng-dev libgtest-dev
  libstdc++-12-dev"
wanted=$(echo $packages)

if [ -f "$root/.packages" ] && [ "$(cat "$root/.packages")" = "$wanted" ]; then
    echo "armel sysroot: cached in $root"
    exit 0
fi

# A private apt: armel only, its own lists, cache and an empty package status, so every package of
# the closure is downloaded and nothing is installed. The sources are the host's own.
mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/sources.list.d" "$apt/preferences.d"
: > "$apt/status"
rm -f "$apt/sources.list.d"/*
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # An architecture restriction written for the host would hide the armel indices.
    sed -e '/^Architectures:/d' -e 's/\[arch=[^]]*\]//' "$f" > "$apt/sources.list.d/$(basename "$f")"
done
cat > "$apt/apt.conf" <<EOF
APT::Architecture "armel";
APT::Architectures { "armel"; };
APT::Install-Recommends "false";
APT::Sandbox::User "$(id -un)";
Dir::State "$apt";
Dir::State::lists "$apt/lists";
Dir::State::status "$apt/status";
Dir::Cache "$apt";
Dir::Cache::archives "$apt/archives";
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::Etc::preferences "/dev/null";
Dir::Etc::preferencesparts "$apt/preferences.d";
Debug::NoLocking "true";
EOF
export APT_CONFIG=$apt/apt.conf

echo "armel sysroot: reading the package lists"
apt-get update -qq
echo "armel sysroot: downloading $wanted and their dependencies"
# shellcheck disable=SC2086
apt-get install -qq --download-only -y $packages >/dev/null

rm -rf "$root"
mkdir -p "$root"
for deb in "$apt"/archives/*.deb; do
    dpkg-deb -x "$deb" "$root"
done

# Links that point at absolute paths would leave the sysroot: make them relative to where they sit.
find "$root" -type l -lname '/*' | while read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
done

echo "$wanted" > "$root/.packages"
echo "armel sysroot: $(ls "$apt"/archives/*.deb | wc -l) packages in $root"
