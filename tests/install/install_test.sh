#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed program as a
# user meets it. Usage: install_test.sh BUILD_DIR
set -uo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
id=net.velmora.Velmora

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
prefix="$tmp/prefix"
moduledir="$(dirname "$(find "$prefix" -name velmora-article.so | head -1)")"

# What an installed copy holds, and where.
for file in bin/velmora share/velmora/nd.cfg share/velmora/cd.cfg \
            share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$id.svg share/man/man1/velmora.1.gz; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ "$(file -b "$png" 2>/dev/null | grep -o "$size x $size")" = "$size x $size" ] || fail "no ${size}x${size} icon: $(file -b "$png")"
done
case "$moduledir" in
  "$prefix"/lib*/velmora) [ -f "$moduledir/velmora.so" ] || fail "velmora.so is not beside the article module" ;;
  *) fail "the modules are not in a library folder of the program's own: $moduledir" ;;
esac
[ -e "$prefix/bin/velmora-article.so" ] && fail "a module lies beside the installed executable"

# The validators. The desktop file validator of Debian 12 predates version 1.5 of
# the format, which brought SingleMainWindow: exactly those two complaints are its
# age, anything else is ours.
desktop-file-validate "$prefix/share/applications/$id.desktop" >"$tmp/desktop.log" 2>&1
grep -v -e 'value "1.5" for key "Version" .* is not a known version' \
        -e 'key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' \
        "$tmp/desktop.log" >"$tmp/desktop-ours.log"
[ -s "$tmp/desktop-ours.log" ] && fail "desktop-file-validate: $(cat "$tmp/desktop-ours.log")"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$tmp/appstream.log")"
grep -q "<release version=\"$("$prefix/bin/velmora" --version | cut -d' ' -f2)\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo's release is not the program's version"

# start WHAT...: runs the installed program once, unattended, as a user whose data
# home is in the temporary folder.
start() {
  local log="$1"; shift
  HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" timeout 120 "$@" --quit-after-start >"$log" 2>&1
}
marker() { sqlite3 "$1" "select count(*) from sqlite_master where name='kept_by_the_test'" 2>/dev/null; }

# An installed copy: its databases in the user's data folder, nothing beside it.
start "$tmp/first.log" "$prefix/bin/velmora" || fail "the first start failed: $(cat "$tmp/first.log")"
data="$tmp/data/velmora"
for f in nd.cfg cd.cfg; do
  [ -f "$data/$f" ] || fail "the first start laid no $f in $data"
  [ -e "$prefix/bin/$f" ] && fail "$f was written beside the installed program"
done
[ "$(sqlite3 "$data/cd.cfg" 'select count(*) from url' 2>/dev/null)" -gt 0 ] 2>/dev/null ||
  fail "the laid catalogue lists no source"
grep -q "错误" "$tmp/first.log" && fail "the first start reported an error: $(cat "$tmp/first.log")"
sqlite3 "$data/nd.cfg" "create table kept_by_the_test(x)" || fail "cannot mark the laid news database"
start "$tmp/second.log" "$prefix/bin/velmora" || fail "the second start failed: $(cat "$tmp/second.log")"
[ "$(marker "$data/nd.cfg")" = 1 ] || fail "the second start replaced the news database"

# --data-dir: the folder given, made and laid.
start "$tmp/given.log" "$prefix/bin/velmora" --data-dir "$tmp/given/folder" || fail "a start with --data-dir failed: $(cat "$tmp/given.log")"
[ -f "$tmp/given/folder/nd.cfg" ] && [ -f "$tmp/given/folder/cd.cfg" ] || fail "--data-dir laid nothing in the folder given"

# A news file that is no database: an unattended start says why and fails, and the
# file is left as it was.
mkdir -p "$tmp/broken"
head -c 4096 /dev/urandom >"$tmp/broken/nd.cfg"
before=$(sha256sum <"$tmp/broken/nd.cfg")
start "$tmp/broken.log" "$prefix/bin/velmora" --data-dir "$tmp/broken" &&
  fail "a start on a broken news file exited 0: $(cat "$tmp/broken.log")"
grep -q "无法打开资讯数据" "$tmp/broken.log" || fail "a start on a broken news file did not say why: $(cat "$tmp/broken.log")"
[ "$(sha256sum <"$tmp/broken/nd.cfg")" = "$before" ] || fail "a start changed the broken news file"

# A copy in a folder of its own holding its databases keeps them beside it, and the
# user's data folder is not touched.
portable="$tmp/portable"
mkdir -p "$portable"
cp "$prefix/bin/velmora" "$moduledir/velmora-article.so" "$moduledir/velmora.so" "$portable/"
cp "$prefix/share/velmora/nd.cfg" "$prefix/share/velmora/cd.cfg" "$portable/"
sqlite3 "$portable/nd.cfg" "create table kept_by_the_test(x)"
rm -rf "$tmp/data"
start "$tmp/portable.log" "$portable/velmora" || fail "the portable copy failed: $(cat "$tmp/portable.log")"
[ -e "$tmp/data/velmora" ] && fail "the portable copy wrote into the user's data folder"
[ "$(marker "$portable/nd.cfg")" = 1 ] || fail "the portable copy did not use its own news database"

[ "$failures" -eq 0 ] && echo "install tests passed"
exit $((failures > 0))
