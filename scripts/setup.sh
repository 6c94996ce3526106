#!/usr/bin/env bash
# Installs the Debian packages that building and testing Lumovessa need,
# then the npm packages of the page and of the MCP server's end-to-end tests.
# Quick when everything is already there; needs root (or sudo) otherwise.
#
#   scripts/setup.sh [--debian-only | --npm-only]
#
# scripts/test.sh takes the two parts apart, so that the npm installs, which
# mostly wait for downloads, run beside the build.
set -euo pipefail

part=${1:-all}
case $part in
  all | --debian-only | --npm-only) ;;
  *)
    echo "usage: scripts/setup.sh [--debian-only | --npm-only]" >&2
    exit 2
    ;;
esac

# The npm packages of the MCP server's end-to-end tests (the MCP SDK client)
# and the page's (React, the build and its tests), each pinned in its
# package-lock.json. Side by side: most of an install is waiting for its
# downloads.
npm_packages() {
  local here
  here=$(dirname "$0")
  "$here/../ai/mcp-server/tests/e2e/install.sh" &
  local mcp=$!
  "$here/../apps/desktop/ui/scripts/install.sh" &
  local page=$!
  local status=0
  wait "$mcp" || status=$?
  wait "$page" || status=$?
  return "$status"
}
if [[ $part == --npm-only ]]; then
  npm_packages
  exit
fi

packages=(
  g++ cmake ninja-build ccache pkg-config
  # Links the many test programs faster than the default linker (which
  # serves when it is missing).
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libtbb-dev libfmt-dev libxxhash-dev libfreetype-dev libspdlog-dev zlib1g-dev
  libeigen3-dev nettle-dev libasio-dev
  # The programs' general allocator: the kernel's Boolean and regeneration
  # paths make millions of small allocations, which it serves faster than
  # the C library's (the build falls back to the C library's without it).
  libmimalloc-dev
  # Reads and checks the AI clients' TOML configuration files.
  libtomlplusplus-dev
  # Full Unicode case mappings (path keys).
  libicu-dev
  # Independent readers of the drawing files in the tests.
  poppler-utils qpdf librsvg2-bin python3-ezdxf libxml2-utils
  # Independent readers the mesh export tests check their files with.
  lib3mf-dev unzip
  # The independent reader the STEP export tests check their files with
  # (a small program on OCCT's libraries, built when they are found).
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-modeling-data-dev libocct-foundation-dev
  # The desktop window: Qt 6 widgets, web engine and web channel. xvfb-run
  # gives it a display where there is none (xvfb only recommends xauth).
  qt6-webengine-dev qt6-webchannel-dev qt6-base-dev xvfb xauth
  # The window meets the display's loss at the X libraries themselves.
  libx11-dev libxcb1-dev
  # The window's tests find, drive and photograph it on that display.
  xdotool x11-utils imagemagick
  # The page's end-to-end tests: Debian's Chromium, and the HTTP server of
  # the page's loopback test host.
  chromium libcpp-httplib-dev
  # Accounts: HTTPS requests (libcurl), the session kept in the desktop
  # keyring (libsecret); the tests' HTTPS server (cpp-httplib) and a private
  # keyring for one of them (gnome-keyring in a dbus-run-session).
  libcurl4-openssl-dev libsecret-1-dev libssl-dev gnome-keyring dbus-daemon
  # Updates: package signatures (libsodium) and tar.gz packages (libarchive);
  # the tests sign their packages with minisign.
  libsodium-dev libarchive-dev minisign
  # The desktop entry that makes the program the handler of lumovessa://
  # (xdg-mime), and the desktop's launcher its test opens an address with.
  xdg-utils libglib2.0-bin
)
# clang 16 builds the fuzz targets (clang 14 cannot compile std::expected).
if [[ "${LV_WITH_FUZZ:-}" == 1 ]]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
# Node.js and npm build the page and run its tests and the MCP server's
# end-to-end tests (the official MCP SDK client); any install that provides
# both commands will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ $part == all ]]; then
  npm_packages
fi
