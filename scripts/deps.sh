# Sourced by ./run and ./test: installs the Debian packages that are missing.
# Build and run needs (xdg-utils: xdg-open opens the update log and the web pages):
JGB_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n qt6-l10n-tools
  libcurl4-openssl-dev libsodium-dev libffi-dev zlib1g-dev libcups2-dev
  fonts-wqy-microhei fonts-arphic-ukai
  libxcb1-dev xvfb xauth
  xdg-utils
)
# Tests, fuzz replays and benchmarks need besides:
JGB_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev clang
  python3 python3-pyftpdlib
  libpixman-1-dev libpng-dev libjpeg-dev libjpeg-turbo-progs imagemagick poppler-utils
  desktop-file-utils openbox cups-daemon
  printer-driver-cups-pdf cups-filters ghostscript
)

jgb_install_missing() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # As root apt-get runs directly; otherwise through sudo, which minimal systems lack.
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing Debian packages: ${missing[*]}" >&2
            echo "There is no sudo here to install them with: as root, run" >&2
            echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
            echo "(or install sudo and give this user sudo rights), then run this again." >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jgb_jobs() { nproc 2>/dev/null || echo 2; }
