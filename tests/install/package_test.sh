#!/usr/bin/env bash
# Builds the Debian package and checks what it holds. Usage: package_test.sh SOURCE_DIR
set -uo pipefail
root="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
id=net.velmora.Velmora

deb="$(bash "$root/tools/package" "$tmp" | tail -1)" || { echo "FAIL: tools/package"; exit 1; }
version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "velmora_${version}_amd64.deb" ] || fail "the package is named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6core6 libqt6webenginecore6 libsqlite3-0 libcurl4 libpcre2-8-0 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" >"$tmp/list"
paths="$(awk '{print $6}' "$tmp/list" | sed 's|^\./|/|')"
moduledir="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/velmora"
for file in /usr/bin/velmora "$moduledir/velmora-article.so" "$moduledir/velmora.so" \
            /usr/share/velmora/nd.cfg /usr/share/velmora/cd.cfg \
            /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/256x256/apps/$id.png \
            /usr/share/icons/hicolor/16x16/apps/$id.png /usr/share/man/man1/velmora.1.gz \
            /usr/share/doc/velmora/copyright /usr/share/doc/velmora/changelog.gz; do
  grep -qx "$file" <<<"$paths" || fail "the package lacks $file"
done
# Everything lies under /usr, belongs to root and is writable by no one else: the
# program writes only into the user's data folder.
grep -v -e '^/usr/' -e '^/$' <<<"$paths" | grep . && fail "files outside /usr"
awk '$2 != "root/root" {print}' "$tmp/list" | grep . && fail "files not owned by root"
awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w" {print}' "$tmp/list" | grep . && fail "files writable by others than root"
grep -E '\.(cfg-wal|cfg-shm|ini)$' <<<"$paths" && fail "a user's file in the package"

[ "$failures" -eq 0 ] && echo "package tests passed"
exit $((failures > 0))
