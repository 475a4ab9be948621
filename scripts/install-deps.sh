#!/usr/bin/env bash
# Installs the Debian packages that building and testing tavir need, when
# they are missing, showing apt's own progress (a first install takes a few
# minutes). Usage: scripts/install-deps.sh [build|test|bench|package|machines]
# (machines: what the test of tavir over ssh needs; its sshd is started by
# the test itself, from its own config file).
set -euo pipefail
want=(cmake g++ make pkg-config libsdl2-dev)
case "${1:-build}" in
  test) want+=(libgtest-dev python3 xvfb xauth xdotool x11-utils imagemagick evilwm) ;;
  bench) want+=(imagemagick libvips-tools python3 python3-pil python3-numpy netpbm hyperfine strace) ;;
  package) want+=(dpkg-dev file desktop-file-utils lintian) ;;
  machines) want+=(openssh-server openssh-client parallel rsync) ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
