#!/usr/bin/env bash
# Installs the Debian packages Miravo needs when any is missing.
# Sourced by tools/play.sh and tools/test.sh.
miravo_packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  libvorbis-dev libogg-dev libflac-dev libsdl2-dev qt6-base-dev libxcb1-dev libfftw3-dev libmad0-dev libmp3lame-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-tools gstreamer1.0-gl gstreamer1.0-x libavcodec-dev
  xvfb xauth libgl1-mesa-dri
  qt6-base-private-dev qt6-wayland weston
  fonts-ipafont-gothic dbus-daemon libpulse-dev libasound2-dev pulseaudio pulseaudio-utils libasound2-plugins
  libqt6svg6 playerctl desktop-file-utils
  dpkg-dev file appstream man-db groff-base
  wine wine64 wine32:i386 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix locales
  clang-format clang-tidy
)

miravo_install_deps() {
  local missing=()
  local p
  for p in "${miravo_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Wine runs the users' 32-bit Windows plug-ins with its i386 half.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
