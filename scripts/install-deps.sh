#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test
# the program. Idempotent: quiet and quick when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev
  libglib2.0-dev libgdk-pixbuf-2.0-dev libbrotli-dev libcurl4-openssl-dev libssl-dev libidn2-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libfuzzer-14-dev clang-format-14 clang-tidy-14 librsvg2-bin
  xvfb xauth dbus dbus-x11 at-spi2-core webkit2gtk-driver util-linux libxtst-dev
  nodejs npm
  # The theme's font stacks name these families; without them every text falls back to a generic one.
  fonts-noto-core fonts-jetbrains-mono fontconfig
  # German hyphenation patterns: long terms in narrow columns break at a syllable.
  hyphen-de
  # A test compiles a Turkish locale to check that the bridge folds case as ASCII.
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine may bring its own Node.js; only the Debian one is installed when none is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's build tools, pinned by the lockfile; reinstalled only when it changed.
stamp=web/node_modules/.package-lock.sha256
want=$(sha256sum web/package-lock.json | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi

# The text stack's first family, IBM Plex Sans, has no Debian package here: its
# OFL TrueType files come with the lockfile's font package and are installed
# for fontconfig (the web process finds them there with no network).
fonts_from=web/node_modules/@expo-google-fonts/ibm-plex-sans
fonts_to=/usr/local/share/fonts/ibm-plex-sans
fonts_changed=0
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
for font in "$fonts_from"/*/IBMPlexSans_*.ttf "$fonts_from/LICENSE_FONT"; do
  target=$fonts_to/$(basename "$font")
  cmp -s "$font" "$target" && continue
  "${sudo_cmd[@]}" install -D -m 0644 "$font" "$target"
  fonts_changed=1
done
if ((fonts_changed)); then
  "${sudo_cmd[@]}" fc-cache -f "$fonts_to"
fi
