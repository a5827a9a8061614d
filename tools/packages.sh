# Debian packages the program needs to build, run and be tested. Sourced by tools/run and tools/test.
VELMORA_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-webengine-dev qt6-svg-dev qt6-translations-l10n libgl-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev libpcre2-dev libicu-dev libxml2-dev
  fonts-wqy-microhei
  libsodium-dev minisign
  dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils appstream file lintian dpkg-dev
  npm
)

# Installs whatever is missing; as another user, prints the command and fails.
velmora_install_packages() {
  local missing=()
  for p in "${VELMORA_PACKAGES[@]}" "$@"; do
    # A Node.js installed with its own npm conflicts with Debian's npm package.
    [ "$p" = npm ] && command -v npm >/dev/null && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# npm packages compiled into the program (the article parser), installed into a
# folder of the build, never into the repository. The version is pinned.
VELMORA_NPM_PACKAGES=(@mozilla/readability@0.6.0)
velmora_install_npm() {
  local dir="$1"
  mkdir -p "$dir"
  [ -f "$dir/package.json" ] || echo '{"private": true}' > "$dir/package.json"
  npm install --prefix "$dir" --no-audit --no-fund --silent "${VELMORA_NPM_PACKAGES[@]}"
}

# Run as a program: `tools/packages.sh npm DIR` installs the npm packages into DIR.
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = npm ]; then
  velmora_install_npm "${2:?folder}"
fi
