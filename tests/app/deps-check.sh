#!/usr/bin/env bash
# deps-check.sh SOURCE
# What ./run and ./test do about missing Debian packages (scripts/deps.sh), with stand-ins for id, sudo,
# dpkg-query and apt-get on PATH that record how they were called: root runs apt-get itself; another user
# goes through sudo; another user without sudo is told what to install first, and nothing runs.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

mkdir "$work/bin"
for tool in bash env grep cat; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
# The stand-ins. id -u says $FAKE_UID; dpkg-query knows only "present"; apt-get and sudo log their arguments
# (sudo then runs the command).
cat >"$work/bin/id" <<'SH'
#!/bin/bash
echo "$FAKE_UID"
SH
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/bash
[ "${@: -1}" = present ] && printf 'install ok installed'
exit 0
SH
cat >"$work/bin/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$CALLS"
SH
cat >"$work/bin/sudo" <<'SH'
#!/bin/bash
echo "sudo" >>"$CALLS"
exec "$@"
SH
chmod +x "$work/bin/"{id,dpkg-query,apt-get,sudo}

# install UID [SUDO]: runs jgb_install_missing as ./run does (set -e) with these stand-ins; SUDO "no" hides
# sudo. Its output in $work/out, the calls in $work/calls; returns its exit status.
install() {
    local uid=$1 sudo=${2:-yes}
    rm -f "$work/calls" "$work/out"
    touch "$work/calls"
    local path="$work/bin"
    if [ "$sudo" = no ]; then
        mkdir -p "$work/nosudo"
        for f in "$work/bin/"*; do
            [ "$(basename "$f")" = sudo ] || ln -sf "$f" "$work/nosudo/"
        done
        path="$work/nosudo"
    fi
    env -i PATH="$path" FAKE_UID="$uid" CALLS="$work/calls" bash -c \
        'set -euo pipefail; source "$1/scripts/deps.sh"; jgb_install_missing present missing1 missing2; echo finished' \
        _ "$source" >"$work/out" 2>&1
}

install 1000 yes || fail "a user with sudo: $(cat "$work/out")"
grep -qx 'finished' "$work/out" || fail "a user with sudo did not go on"
[ "$(grep -c '^sudo$' "$work/calls")" = 2 ] || fail "apt-get not run through sudo: $(cat "$work/calls")"
grep -q '^apt-get install -y -qq --no-install-recommends missing1 missing2 (DEBIAN_FRONTEND=noninteractive)$' \
    "$work/calls" || fail "not the missing packages, non-interactively: $(cat "$work/calls")"

install 0 yes || fail "root: $(cat "$work/out")"
grep -q '^sudo$' "$work/calls" && fail "root went through sudo"
grep -q '^apt-get update -qq' "$work/calls" || fail "root did not update: $(cat "$work/calls")"
grep -q '^apt-get install .* missing1 missing2 (DEBIAN_FRONTEND=noninteractive)$' "$work/calls" ||
    fail "root did not install: $(cat "$work/calls")"

install 0 no || fail "root without sudo: $(cat "$work/out")"
grep -q '^apt-get install .* missing1 missing2' "$work/calls" || fail "root without sudo did not install"

if install 1000 no; then
    fail "a user without sudo went on: $(cat "$work/out")"
fi
grep -qx 'finished' "$work/out" && fail "a user without sudo went on"
[ -s "$work/calls" ] && fail "a user without sudo ran: $(cat "$work/calls")"
grep -q 'apt-get install --no-install-recommends missing1 missing2' "$work/out" ||
    fail "the message does not say what to install: $(cat "$work/out")"
grep -q 'present' "$work/out" && fail "the message names an installed package: $(cat "$work/out")"

echo "deps-check: all passed"
