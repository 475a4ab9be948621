#!/usr/bin/env bash
# Makes the Debian package from a build directory (default build/, built
# already) and checks it once on this machine, as root: what it holds, its
# copyright and changelog, what lintian finds (no error may remain), the
# desktop entry, an install with dpkg, the installed program (its version
# line, a batch run that matches the build's own, its window module found,
# the bash completion), then the removal, after which none of its files is
# left. CI runs it after the tests. Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package.sh installs the package: run it as root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' tavir 2>/dev/null | grep -q "install ok installed"; then
  echo "tavir is installed already; remove it first (apt-get remove tavir)" >&2
  exit 1
fi
scripts/install-deps.sh package

rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB >/dev/null)
debs=("$dir"/package/tavir_*.deb)
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "Checking $deb"

fail() {
  echo "check-package: $*" >&2
  exit 1
}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/tavir /usr/lib/tavir/tavir-window.so /usr/share/man/man1/tavir.1.gz \
  /usr/share/bash-completion/completions/tavir /usr/share/applications/tavir.desktop \
  /usr/share/icons/hicolor/scalable/apps/tavir.svg /usr/share/doc/tavir/copyright \
  /usr/share/doc/tavir/changelog.gz; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0' || fail "the package does not declare SDL2"
desktop-file-validate packaging/tavir.desktop
# Debian's rules for every package: a copyright file, a changelog of this
# version, and whatever else lintian knows (its warnings are shown).
lintian --fail-on error "$deb" || fail "lintian finds errors in the package"

work=$(mktemp -d)
cleanup() {
  dpkg -r tavir >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
dpkg -i "$deb" >/dev/null

[ "$(command -v tavir)" = /usr/bin/tavir ] || fail "tavir is not /usr/bin/tavir on the PATH"
line=$(tavir --version)
[ "$line" = "tavir $version version 5, 23/01/08" ] || fail "tavir --version says: $line"
cmp /usr/share/doc/tavir/copyright packaging/copyright || fail "the installed copyright is not packaging/copyright"
grep -q '^Copyright [0-9]' /usr/share/doc/tavir/copyright || fail "the copyright file names no copyright"
grep -q '^License:' /usr/share/doc/tavir/copyright || fail "the copyright file names no licence"
zcat /usr/share/doc/tavir/changelog.gz >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$logged" = "$version" ] || fail "the changelog's last version is $logged, the package's $version"

# A batch run of the installed program writes what the build's program writes.
sample=$(realpath "$dir/samples/sample.bmp")
"$dir/tavir" /21 "$sample" "$work/built.bmp" </dev/null >/dev/null
(cd "$work" && tavir /21 "$sample" installed.bmp </dev/null >/dev/null)
cmp "$work/built.bmp" "$work/installed.bmp" || fail "the installed program writes another image"

# Without a display the window cannot open, but the module must be found.
if why=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 30 tavir </dev/null 2>&1 >/dev/null); then
  fail "the interactive mode started without a display"
fi
grep -q "cannot open a window" <<<"$why" || fail "unexpected: $why"
if grep -q "not found" <<<"$why"; then fail "the window module is missing: $why"; fi

offered=$(bash -c 'source /usr/share/bash-completion/completions/tavir
  COMP_WORDS=(tavir ""); COMP_CWORD=1; _tavir; printf "%s " "${COMPREPLY[@]}"')
[[ " $offered" == *" /21 "* ]] || fail "the installed completion offers: $offered"

dpkg -r tavir >/dev/null
while read -r path; do
  [ -d "$path" ] && continue
  [ ! -e "$path" ] || fail "$path is left after the removal"
done <<<"$contents"
echo "The package installs, runs and is removed cleanly ($deb)."
