#!/usr/bin/env bash
# install-check.sh BUILD SOURCE DESKTOP-FILE-VALIDATE
# Installs the build into a fresh prefix whose path holds a blank, "$", a quotation mark and "%" (the desktop
# entry must still start the program), checks the program folder, the desktop entry and the icon, starts the
# installed program until it has written its record file into its own folder, installs again over it (the
# record file stays), and checks the default prefix of a fresh configuration.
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

prefix="$work/我的 数据\$HOME\"x%u"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
program="$prefix/jigongbiao"
[ -x "$program/jigongbiao" ] || fail "no executable in the program folder"
while IFS= read -r -d '' f; do
    rel=${f#"$source/assets/"}
    cmp -s "$f" "$program/$rel" || fail "program folder lacks $rel"
done < <(find "$source/assets" -type f -print0)
[ -f "$prefix/icons/hicolor/256x256/apps/jigongbiao.png" ] || fail "no icon in the icon theme"

entry="$prefix/applications/jigongbiao.desktop"
[ -f "$entry" ] || fail "no desktop entry"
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
[ "$exec_path" = "$program/jigongbiao" ] || fail "Exec names '$exec_path'"

# The installed program starts from its own folder and keeps its record file there.
mkdir -p "$work/home" "$work/drive"
HOME="$work/home" SystemDrive="$work/drive" QT_QPA_PLATFORM=offscreen "$exec_path" >"$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
    [ -s "$program/Data.qbx" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program ended"; }
    sleep 0.1
done
[ -s "$program/Data.qbx" ] || { cat "$work/run.log"; fail "no record file in the program folder"; }
sleep 0.5
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
cp "$program/Data.qbx" "$work/Data.before"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "second cmake --install"
cmp -s "$work/Data.before" "$program/Data.qbx" || fail "installing again changed the record file"

# A fresh configuration installs for its user: the user's data folder, or $XDG_DATA_HOME when set.
default_prefix() { # build-dir env-assignments...
    local dir=$1
    shift
    env -u XDG_DATA_HOME "$@" cmake -S "$source" -B "$dir" -G Ninja -DJGB_BUILD_TESTS=OFF -DJGB_BUILD_BENCH=OFF \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
    sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$dir/CMakeCache.txt"
}
[ "$(default_prefix "$work/cfg1" HOME="$work/home")" = "$work/home/.local/share" ] || fail "default prefix"
[ "$(default_prefix "$work/cfg2" HOME="$work/home" XDG_DATA_HOME="$work/xdg")" = "$work/xdg" ] ||
    fail "default prefix with XDG_DATA_HOME"
echo "installed and started from $program"
