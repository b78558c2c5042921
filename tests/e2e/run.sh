#!/usr/bin/env bash
# Runs a command (by default every end-to-end test file) against the program
# in a world of its own: a private mount namespace whose overlays put fake
# pkexec, systemctl, xdg-open and service helper at their real paths, an Xvfb
# server and a private session bus. Nothing remains when it ends. Needs root.
#
#   run.sh --build-dir DIR --program BIN [--x11-window BIN] [-- COMMAND...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${VANTREL_E2E_STAGE:-} == namespace ]]; then
  # Inside the namespace: the state folder becomes a tmpfs (overlay upper
  # dirs cannot live on every file system), then the fakes go in.
  state=$VANTREL_E2E_STATE
  mount -t tmpfs vantrel-e2e "$state"
  mkdir -p "$state"/bin/upper "$state"/bin/work "$state"/local/upper/libexec "$state"/local/work
  for name in pkexec systemctl xdg-open; do
    ln -s "$here/fakes/fake-program" "$state/bin/upper/$name"
  done
  ln -s "$here/fakes/fake-program" "$state/local/upper/libexec/vantrel-service-helper"
  mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$state/bin/upper,workdir=$state/bin/work" /usr/bin
  mount -t overlay overlay -o "lowerdir=/usr/local,upperdir=$state/local/upper,workdir=$state/local/work" /usr/local
  unset VANTREL_E2E_STAGE VANTREL_E2E_STATE
  exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session --config-file="$here/session.conf" -- "$@"
fi

build_dir="" program="" x11_window=""
while (($#)); do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --x11-window) x11_window=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [[ -z $build_dir || -z $program ]]; then
  echo "usage: run.sh --build-dir DIR --program BIN [--x11-window BIN] [-- COMMAND...]" >&2
  exit 2
fi
if (($# == 0)); then
  set -- node --test --test-concurrency=1 "$here"/*.test.mjs
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "run.sh: the end-to-end tests need root (mount namespace and overlays)" >&2
  exit 2
fi

build_dir=$(realpath "$build_dir")
export VANTREL_E2E_PROGRAM=$(realpath "$program")
[[ -z $x11_window ]] || export VANTREL_E2E_X11_WINDOW=$(realpath "$x11_window")
export VANTREL_E2E_BUILD_DIR=$build_dir
export VANTREL_E2E_ARTIFACTS=$build_dir/e2e-artifacts
mkdir -p "$VANTREL_E2E_ARTIFACTS"

state=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e.XXXXXX")
trap 'rmdir "$state" 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT HUP
status=0
VANTREL_E2E_STAGE=namespace VANTREL_E2E_STATE=$state \
  unshare --mount --propagation private "$here/run.sh" "$@" || status=$?
exit "$status"
