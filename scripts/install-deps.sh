#!/usr/bin/env bash
# Installs the Debian packages the build, the shell and the test desktop need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libx11-dev libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev libxcb-screensaver0-dev libxcb-sync-dev
  libatspi2.0-dev libssl-dev nlohmann-json3-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  openssl xvfb openbox dbus dbus-x11 at-spi2-core python3 python3-dbusmock
  python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0 xdotool xterm x11-utils
  libatk-adaptor python3-pytest python3-pytest-timeout python3-dbus
  imagemagick curl procps wmctrl gir1.2-dbusmenu-gtk3-0.4
  dpkg-dev lintian desktop-file-utils pkexec systemd util-linux libxml2-utils
  gir1.2-webkit2-4.1 gedit gnome-terminal chromium firefox-esr libreoffice-writer libreoffice-gtk3
  libwayland-dev libxkbcommon-dev librust-wayland-protocols-dev wayland-protocols gnome-shell gnome-shell-extension-prefs sway swaybg kwin-wayland foot
  gjs
  plasma-wayland-protocols wtype
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}" >&2
# Another install may hold the package lock (a parallel build, unattended upgrades).
wait_for_lock=(-o DPkg::Lock::Timeout=900)
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
