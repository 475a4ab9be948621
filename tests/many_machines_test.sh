#!/usr/bin/env bash
# tavir on many machines through GNU parallel over ssh, for real: an sshd on
# 127.0.0.1 (its own config file, host key and client key made for the test,
# a spare port) stands for two hosts, and 50 files go through --sshlogin to it
# in both forms of the README's "Many machines":
#  - transfer: each file is sent to the host, reduced there and its .dib
#    brought back (--trc); the host's working directory is a scratch
#    directory of the test (--wd), so nothing lands in the user's home;
#  - shared directory: the host works in a directory it shares with this
#    one (--wd, no transfer), here also a file with a blank in its name.
# Every target, the console lines (in input order, -k), the messages on
# standard error and each file's status (the joblog) must be those of one
# local run per file; a refused file's status comes back as 1, and so does
# parallel's own (the number of failed jobs). Everything it made goes away
# at the end: the daemon, the connection, the keys and the files.
#
# Needs root (sshd), sshd, ssh, ssh-keygen, parallel and rsync
# (scripts/install-deps.sh machines); without them it is skipped (exit 77).
# Usage: many_machines_test.sh TAVIR SAMPLE_BMP
set -u
tavir=${1:?usage: many_machines_test.sh TAVIR SAMPLE_BMP}
sample=${2:?usage: many_machines_test.sh TAVIR SAMPLE_BMP}

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "sshd runs as root"
for tool in /usr/sbin/sshd ssh ssh-keygen parallel rsync; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh machines)"
done
tavir=$(realpath "$tavir")
sample=$(realpath "$sample")

t=$(mktemp -d)
sshd_pid=
made_run_sshd=0
cleanup() {
  if [ -f "$t/ssh_config" ]; then
    for host in tavir-test-1 tavir-test-2; do ssh -F "$t/ssh_config" -O exit "$host" >/dev/null 2>&1; done
  fi
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
  fi
  ((made_run_sshd)) && rmdir /run/sshd 2>/dev/null
  rm -rf "$t"
}
trap cleanup EXIT

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# ---- A host: the daemon on a spare port of 127.0.0.1 with keys of its own.
ssh-keygen -q -t ed25519 -N '' -C tavir-test-host -f "$t/host_key"
ssh-keygen -q -t ed25519 -N '' -C tavir-test-client -f "$t/client_key"
cp "$t/client_key.pub" "$t/authorized_keys"
if [ ! -d /run/sshd ]; then  # the privilege separation directory sshd insists on
  mkdir -m 755 /run/sshd && made_run_sshd=1
fi
start_sshd() {
  cat >"$t/sshd_config" <<EOF
Port $1
ListenAddress 127.0.0.1
HostKey $t/host_key
AuthorizedKeysFile $t/authorized_keys
PidFile $t/sshd.pid
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
X11Forwarding no
LogLevel INFO
MaxStartups 100:30:200
MaxSessions 100
# bash reads ~/.bashrc for a command that sshd starts, unless SHLVL says it
# is a nested shell: a slow one (as root's may be) would cost each job.
SetEnv SHLVL=1
EOF
  rm -f "$t/sshd.fifo"
  mkfifo "$t/sshd.fifo"
  /usr/sbin/sshd -D -e -f "$t/sshd_config" 2>"$t/sshd.fifo" &
  sshd_pid=$!
  # Its log says when it listens; a port already taken ends it at once.
  local line
  exec 3<"$t/sshd.fifo"
  while IFS= read -r -t 30 line <&3; do
    echo "$line" >>"$t/sshd.log"
    if [[ $line == *"Server listening on 127.0.0.1 port $1"* ]]; then
      cat <&3 >>"$t/sshd.log" &
      exec 3<&-
      return 0
    fi
  done
  exec 3<&-
  wait "$sshd_pid" 2>/dev/null
  sshd_pid=
  return 1
}
port=
for _ in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 40000))
  if start_sshd "$candidate"; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || {
  cat "$t/sshd.log"
  echo "FAILED: sshd did not start"
  exit 1
}
echo "[127.0.0.1]:$port $(cat "$t/host_key.pub")" >"$t/known_hosts"
# Two names for the host, as a run over two machines has them.
cat >"$t/ssh_config" <<EOF
Host tavir-test-1 tavir-test-2
  HostName 127.0.0.1
  Port $port
  User root
  IdentityFile $t/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $t/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
  ControlMaster auto
  ControlPath $t/master-%n
  ControlPersist 120
EOF
# One connection for each host name, open before the jobs start (so that no
# two of them race to set it up).
for host in tavir-test-1 tavir-test-2; do
  ssh -F "$t/ssh_config" "$host" true </dev/null || {
    cat "$t/sshd.log"
    echo "FAILED: no ssh session with the test host"
    exit 1
  }
done


# ---- 50 files of every depth and many sizes, cut from the sample by tavir
# itself, and one that is no BMP file.
mkdir "$t/local" "$t/transfer" "$t/remote" "$t/shared" "$t/home"  # parallel keeps its cache in $HOME
# The host's working directory stands for a login's home, which is never
# empty: parallel's clean-up of each job removes the job's files and then
# the working directory itself when it is empty, and with several jobs at
# once that rmdir can pull the directory from under a job that has just
# been sent its file.
touch "$t/remote/.profile"
anchors=(7 9 5 1 3)
for i in $(seq 1 49); do
  name=$(printf 'f%02d.bmp' "$i")
  dx=$((17 + 7 * i)) dy=$((11 + 5 * i))
  "$tavir" "^${anchors[i % 5]}" "$sample" "$t/cut.bmp" "$dx" "$dy" </dev/null >/dev/null || exit 1
  case $((i % 3)) in
    0) "$tavir" - "$t/cut.bmp" "$t/local/$name" </dev/null >/dev/null ;;  # 8 bits
    1) "$tavir" - "$t/cut.bmp" "$t/8.bmp" </dev/null >/dev/null &&
       "$tavir" - "$t/8.bmp" "$t/local/$name" </dev/null >/dev/null ;;  # 4 bits
    2) cp "$t/cut.bmp" "$t/local/$name" ;;
  esac || exit 1
done
echo "no image" >"$t/local/broken.bmp"
cp "$t/local/f07.bmp" "$t/local/holiday photo.bmp"

# ---- One local run per file: the reference (target, output, messages, status).
cd "$t/local" || exit 1
files=(*.bmp)
mkdir "$t/ref"
declare -A local_status
for f in "${files[@]}"; do
  "$tavir" /21 "$f" "${f%.bmp}.dib" </dev/null >"$t/ref/$f.out" 2>"$t/ref/$f.err"
  local_status[$f]=$?
done
[ "${local_status[broken.bmp]}" = 1 ] || fail "the local run of broken.bmp ends with ${local_status[broken.bmp]}"

# Compares one form's run over `names` with the local runs: the targets, the
# output and the messages of each file in input order, each file's status in
# the joblog (tab-separated: Seq, the job's place in the input, first; the
# exit value seventh), and parallel's own status, the number of failed jobs.
compare() {
  local form=$1 dir=$2 status=$3
  shift 3
  local names=("$@") f failed_jobs=0
  : >"$t/want.out"
  : >"$t/want.err"
  for f in "${names[@]}"; do
    cat "$t/ref/$f.out" >>"$t/want.out"
    cat "$t/ref/$f.err" >>"$t/want.err"
    if [ "${local_status[$f]}" = 0 ]; then
      cmp -s "$t/local/${f%.bmp}.dib" "$dir/${f%.bmp}.dib" || fail "$form: ${f%.bmp}.dib differs"
    else
      ((failed_jobs += 1))
      [ ! -e "$dir/${f%.bmp}.dib" ] || fail "$form: ${f%.bmp}.dib made from a refused file"
    fi
  done
  [ "$status" = "$failed_jobs" ] || fail "$form: parallel ends with $status, expected $failed_jobs"
  cmp -s "$t/want.out" "$t/$form.out" || fail "$form: standard output differs"
  # rsync says so when it finds no target to bring back from a refused file.
  grep -v '^rsync' "$t/$form.err" | cmp -s "$t/want.err" - || fail "$form: standard error differs: $(head -3 "$t/$form.err")"
  local seq host start runtime sent got exitval rest jobs=0
  while IFS=$'\t' read -r seq host start runtime sent got exitval rest; do
    [ "$seq" = Seq ] && continue
    ((jobs += 1))
    f=${names[seq - 1]}
    [ "$exitval" = "${local_status[$f]}" ] || fail "$form: $f came back with status $exitval, expected ${local_status[$f]}"
  done <"$t/$form.log"
  [ "$jobs" = "${#names[@]}" ] || fail "$form: the joblog holds $jobs jobs, expected ${#names[@]}"
}


# Four jobs at once on each host name, as in the README.
logins=4/tavir-test-1,4/tavir-test-2

# ---- The transfer form (names without blanks: see the README's known limit).
transfer_files=()
for f in "${files[@]}"; do
  [[ $f == *" "* ]] || transfer_files+=("$f")
done
[ "${#transfer_files[@]}" = 50 ] || fail "the transfer form has ${#transfer_files[@]} files, expected 50"
for f in "${transfer_files[@]}"; do cp "$t/local/$f" "$t/transfer/"; done
cd "$t/transfer" || exit 1
HOME=$t/home parallel --will-cite --ssh "ssh -F $t/ssh_config" -S "$logins" --wd "$t/remote" --trc {.}.dib -k \
  --joblog "$t/transfer.log" "$tavir" /21 {} {.}.dib ::: "${transfer_files[@]}" \
  </dev/null >"$t/transfer.out" 2>"$t/transfer.err"
compare transfer "$t/transfer" $? "${transfer_files[@]}"
[ "$(ls -A "$t/remote")" = .profile ] || fail "transfer: the host keeps $(ls -A "$t/remote" | grep -vx .profile | head -3)"


# ---- The shared-directory form: every file, the one with a blank too.
for f in "${files[@]}"; do cp "$t/local/$f" "$t/shared/"; done
cd "$t/shared" || exit 1
HOME=$t/home parallel --will-cite --ssh "ssh -F $t/ssh_config" -S "$logins" --wd "$t/shared" -k \
  --joblog "$t/shared.log" "$tavir" /21 {} {.}.dib ::: "${files[@]}" \
  </dev/null >"$t/shared.out" 2>"$t/shared.err"
compare shared "$t/shared" $? "${files[@]}"

if ((failed)); then
  echo "--- sshd log"
  cat "$t/sshd.log"
  exit 1
fi
echo "50 files through ssh, in both forms, as one local run per file"
