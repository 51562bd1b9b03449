#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# As root it installs what is missing; otherwise it names what to install.
set -euo pipefail
# (xfonts-base: the fonts xterm draws with by default; without them its
# double frames and the euro sign are missing.)
packages=(git cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsqlite3-dev sqlite3 libncurses-dev ncurses-term tmux screen locales
          xvfb xterm xfonts-base xdotool x11-apps clang-format
          rxvt-unicode stterm pterm sakura kitty libgl1-mesa-dri
          dpkg-dev file lintian man-db groff-base mandoc binutils
          clang libclang-rt-dev llvm
          postgresql libpq-dev iproute2 openssl
          pg-auto-failover-cli postgresql-15-auto-failover)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
