#!/usr/bin/env bash
# Benchmarks quarn's launch cost against bare commands and other sandboxes, and prints a table.
#
#   bash bench/run.sh [--rounds N] [--quick]
#
# Installs what it needs with apt-get when it is missing (hyperfine, bubblewrap, quarn's build
# dependencies), builds and installs quarn into a virtual environment in a scratch directory (or
# measures the install in QUARN_VENV), and writes nothing outside that scratch directory. Takes
# about ten minutes on two cores; --quick takes one or two.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Debian packages: the measuring tools, and what building quarn needs unless QUARN_VENV is given.
packages=(hyperfine bubblewrap gcc libc6-dev make binutils tar util-linux python3-venv)
[ -n "${QUARN_VENV:-}" ] || packages+=(cmake g++ libtomlplusplus-dev libseccomp-dev python3-dev)
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing ${need[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarn-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp"
export TMPDIR="$scratch/tmp"

venv=${QUARN_VENV:-}
if [ -z "$venv" ]; then
  venv="$scratch/venv"
  echo "building and installing quarn into $venv" >&2
  /usr/bin/python3 -m venv "$venv"
  "$venv/bin/pip" install --quiet --no-cache-dir --no-build-isolation --no-index "$root" >&2
fi

bench=("$venv/bin/python3" "$root/bench/bench.py" --scratch "$scratch" --venv "$venv" "$@")

# Every launch may write the account's shell history file and creates it when it is missing.
# When one exists, bench.py picks the shell that uses it; when none does, the benchmark runs (as
# root) in a private mount namespace where the account's home directory is an overlay whose
# writes land in the scratch directory.
home=$(getent passwd "$(id -u)" | cut -d: -f6 || true)
if [ -z "$home" ] || [ ! -d "$home" ]; then
  "${bench[@]}"  # no home directory, so no history file either
  exit
fi
for name in .bash_history .zsh_history .sh_history; do
  if [ -e "$home/$name" ]; then
    "${bench[@]}"
    exit
  fi
done
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "no shell history file in $home: a launch would create one there." >&2
  echo "create an empty $home/.sh_history or run the benchmark as root." >&2
  exit 1
fi
mkdir -p "$scratch/home-upper" "$scratch/home-work"
unshare --mount --propagation private -- sh -c '
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$2,workdir=$3" "$1" || exit 1
  shift 3
  "$@"' sh "$home" "$scratch/home-upper" "$scratch/home-work" "${bench[@]}"
