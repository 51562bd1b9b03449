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
exec bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
