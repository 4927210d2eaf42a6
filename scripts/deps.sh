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
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jgb_jobs() { nproc 2>/dev/null || echo 2; }
