#!/usr/bin/env bash
# install-check.sh BUILD SOURCE DESKTOP-FILE-VALIDATE
# Installs the build into a fresh prefix whose path holds a blank, "$", a quotation mark and "%" (the desktop
# entry must still start the program) and checks the layout under its share/: the program folder, the desktop
# entry and the icon; starts the installed program until it has written its record file into its own folder,
# installs again over it (the record file stays); installs to the default prefix under DESTDIR; and checks
# the default prefix and data folder of fresh configurations and of one made before this layout.
set -euo pipefail
build=$1
source=$2
validate=$3
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# check_layout ROOT DATA: the data folder DATA, found under ROOT (a DESTDIR, or "" for none), holds the
# program folder, the icon and the desktop entry, which starts DATA/jigongbiao/jigongbiao.
check_layout() {
    local root=$1 data=$2
    local program="$root$data/jigongbiao"
    [ -x "$program/jigongbiao" ] || fail "no executable in $program"
    while IFS= read -r -d '' f; do
        rel=${f#"$source/assets/"}
        cmp -s "$f" "$program/$rel" || fail "program folder lacks $rel"
    done < <(find "$source/assets" -type f -print0)
    cmp -s "$build/program/translations/jigongbiao_zh_CN.qm" "$program/translations/jigongbiao_zh_CN.qm" ||
        fail "program folder lacks its translation"
    [ -f "$root$data/icons/hicolor/256x256/apps/jigongbiao.png" ] || fail "no icon in the icon theme"

    local entry="$root$data/applications/jigongbiao.desktop"
    [ -f "$entry" ] || fail "no desktop entry in $root$data/applications"
    "$validate" "$entry" || fail "desktop-file-validate"
    grep -qx 'Name=岚舟记工表' "$entry" || fail "Name"
    grep -qx 'Categories=Office;' "$entry" || fail "Categories"
    grep -qx 'Icon=jigongbiao' "$entry" || fail "Icon"
    # Exec, unescaped as a desktop reads it: the value's escapes, then the quoting, then %%.
    exec_path=$(/usr/bin/python3 - "$entry" <<'PY'
import re, sys
value = next(l[5:] for l in open(sys.argv[1], encoding="utf-8").read().splitlines() if l.startswith("Exec="))
value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), value)
assert value.startswith('"') and value.endswith('"'), value
inner = re.sub(r'\\([\\"`$])', r"\1", value[1:-1])
assert not re.search(r'(?<!\\)[\\"`$]', re.sub(r'\\[\\"`$]', "", value[1:-1])), value
print(inner.replace("%%", "%"), end="")
PY
    ) || fail "Exec cannot be read: $(grep '^Exec=' "$entry")"
    [ "$exec_path" = "$data/jigongbiao/jigongbiao" ] || fail "Exec names '$exec_path'"
}

prefix="$work/我的 数据\$HOME\"x%u"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
check_layout "" "$prefix/share"
program="$prefix/share/jigongbiao"
[ -z "$(ls -A "$prefix" | grep -vx share)" ] || fail "the install wrote outside $prefix/share: $(ls -A "$prefix")"

# The installed program starts from its own folder and keeps its record file there.
mkdir -p "$work/home" "$work/drive"
HOME="$work/home" SystemDrive="$work/drive" QT_QPA_PLATFORM=offscreen "$program/jigongbiao" >"$work/run.log" 2>&1 &
pid=$!
# The record file is replaced whole (a temporary file renamed), so one that is there is complete.
deadline=$((SECONDS + 30))
until [ -s "$program/Data.qbx" ] || [ "$SECONDS" -ge "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program ended"; }
    sleep 0.1
done
[ -s "$program/Data.qbx" ] || { cat "$work/run.log"; fail "no record file in the program folder within 30 s"; }
kill "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program ended after writing its record file"; }
wait "$pid" 2>/dev/null || true
pid=
cp "$program/Data.qbx" "$work/Data.before"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "second cmake --install"
cmp -s "$work/Data.before" "$program/Data.qbx" || fail "installing again changed the record file"

# The default prefix of this build, under DESTDIR: its data folder is the prefix's share/, or the
# $XDG_DATA_HOME of its first configuration.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }
default_data="$(cached CMAKE_INSTALL_PREFIX "$build")/share"
if [ "$(cached CMAKE_INSTALL_PREFIX "$build")" = "$(cached JGB_DEFAULT_PREFIX "$build")" ] &&
    [ -n "$(cached JGB_DEFAULT_DATA_HOME "$build")" ]; then
    default_data=$(cached JGB_DEFAULT_DATA_HOME "$build")
fi
DESTDIR="$work/dest" cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "DESTDIR install"; }
check_layout "$work/dest" "$default_data"

# A fresh configuration installs for its user: the prefix ~/.local, the data in its share/ or in
# $XDG_DATA_HOME when set; so does a build folder configured before this layout, whose prefix was the data
# folder itself.
configure() { # build-dir env-assignments...
    local dir=$1
    shift
    env -u XDG_DATA_HOME "$@" cmake -S "$source" -B "$dir" -G Ninja -DJGB_BUILD_TESTS=OFF -DJGB_BUILD_BENCH=OFF \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
    echo "$(cached CMAKE_INSTALL_PREFIX "$dir") $(cached JGB_DEFAULT_DATA_HOME "$dir")"
}
[ "$(configure "$work/cfg1" HOME="$work/home")" = "$work/home/.local " ] || fail "default prefix"
[ "$(configure "$work/cfg2" HOME="$work/home" XDG_DATA_HOME="$work/xdg/")" = "$work/home/.local $work/xdg" ] ||
    fail "default prefix with XDG_DATA_HOME"
mkdir -p "$work/cfg3"
printf '//Install prefix: a data folder (the user'"'"'s own by default)\nCMAKE_INSTALL_PREFIX:PATH=%s\n' \
    "$work/home/.local/share" >"$work/cfg3/CMakeCache.txt"
[ "$(configure "$work/cfg3" HOME="$work/home")" = "$work/home/.local " ] || fail "default prefix of an older build folder"
echo "installed and started from $program"
