#!/usr/bin/env bash
# Installs every Debian package Mossgrove needs to build, test, benchmark and run.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang clang-format libclang-rt-dev
  # application frame, database, windows, embedded browser
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql qt6-webengine-dev qt6-tools-dev libsqlite3-dev
  libgl-dev
  # the console front end's web console: its HTTP server, and the browser its page is tested in
  libmicrohttpd-dev chromium
  # network, patterns, code pages, pictures
  libcurl4-openssl-dev libssl-dev libpcre2-dev libicu-dev libopencc-dev libmagick++-dev zlib1g-dev
  # password hashes
  libsodium-dev
  # the HTML parser of article extraction
  libxml2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  # the peer harvester the engine benchmark compares against
  python3-scrapy
  # real protocol peers for the network tests
  microsocks tinyproxy python3-pyftpdlib python3-openssl openssl
  # the shared store on a PostgreSQL server, and the server the tests start for themselves
  postgresql
  # a real WordPress that the publishing tests install and start for themselves
  wordpress php-cli php-mysql mariadb-server
  # running the windows without a display, and fonts that render Chinese
  xvfb xauth fonts-noto-cjk sqlite3
  # the Debian package: its dependencies, manual page, and the checks of its menu entry and AppStream file
  dpkg-dev help2man desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
