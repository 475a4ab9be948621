#!/usr/bin/env bash
# The bash completion of tavir (packaging/tavir.bash-completion) in a plain
# bash, over a directory of a few files: each row is the words typed so far
# (the last is the one being completed, as bash splits them: "--jobs=4" is
# "--jobs", "=", "4") and the candidates it must offer, sorted as bash shows
# them (here in the C locale).
#
# Usage: completion_test.sh COMPLETION_SCRIPT
set -u
script=${1:?usage: completion_test.sh COMPLETION_SCRIPT}
# shellcheck source=../packaging/tavir.bash-completion
source "$script"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir pics Other
touch a.bmp B.BMP c.png "holiday photo.bmp" pics/x.bmp Other/y.txt

failed=0
check() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _tavir
  local got=''
  if ((${#COMPREPLY[@]})); then got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' '|'); fi
  if [[ $got != "$want" ]]; then
    echo "FAILED: [$*] offers '$got', expected '$want'"
    failed=1
  fi
}

ops='-|/20|/21|/30|/31|/50|/51|\&|^1|^3|^5|^7|^9|'
sources='B.BMP|Other|a.bmp|holiday photo.bmp|pics|'
check "$ops" tavir ''
check '^1|^3|^5|^7|^9|' tavir '^'
check '/50|/51|' tavir '/5'
check '-|' tavir '-'
check '\&|' tavir '\'
check '--|--help|--jobs=|--version|' tavir '--'
check '--jobs=|' tavir '--j'
check "$sources" tavir /21 ''
check "$sources" tavir '\&' ''
check 'holiday photo.bmp|' tavir - 'h'
check 'pics|' tavir ^5 'p'
check 'pics/x.bmp|' tavir /21 'pics/'
check "$ops" tavir --jobs = 4 ''
check "$ops" tavir --jobs 4 ''
check "$ops" tavir -- ''
check "$sources" tavir --jobs = 4 /21 ''
check "$sources" tavir --jobs 4 -- - ''
check '' tavir --jobs ''
check '' tavir --jobs = ''
check 'B.BMP|Other|a.bmp|c.png|holiday photo.bmp|pics|' tavir /21 a.bmp ''
check '' tavir ^5 a.bmp b.bmp ''
if ((failed)); then exit 1; fi
echo "the completion offers what each row expects"
