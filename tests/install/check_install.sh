#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a packager rely on.
#   check_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3
stage=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$stage" >/dev/null

# Only the two programs; tests, benchmarks and tools stay in the build.
bins=$(cd "$stage/bin" && ls -1 | sort | tr '\n' ' ')
[ "$bins" = "orvanta orvanta-decode " ] || fail "bin/ holds: $bins"
for exe in orvanta orvanta-decode; do
    [ -f "$stage/bin/$exe" ] && [ -x "$stage/bin/$exe" ] || fail "bin/$exe is not an executable file"
done
# The man pages; each program's --help and --version, without a display, as on a server or
# in a package build; every option of --help in the program's man page.
for page in orvanta orvanta-decode; do
    man=$stage/share/man/man1/$page.1.gz
    if ! roff=$(gzip -dc "$man" 2>/dev/null); then
        fail "no gzipped man page at share/man/man1/$page.1.gz"
        continue
    fi
    title=$(tr a-z A-Z <<<"$page")
    head -n 1 <<<"$roff" | grep -q "^\.TH $title 1 " || fail "$page.1 has no .TH line for section 1"
    ! grep -q '@[A-Z_]*@' <<<"$roff" || fail "$page.1 holds an unreplaced @VARIABLE@"
    version=$(head -n 1 <<<"$roff" | sed -n 's/.*"Orvanta \([^"]*\)".*/\1/p')

    headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/bin/$page" "$@"; }
    if help=$(headless --help 2>&1); then
        [[ $help == "Usage: $page "* ]] || fail "$page --help does not start with its usage: ${help%%$'\n'*}"
    else
        fail "$page --help exited $? without a display: ${help%%$'\n'*}"
    fi
    shown=$(headless --version 2>&1) || fail "$page --version exited $? without a display"
    [ "$shown" = "$page $version" ] || fail "$page --version says '$shown', its man page $version"

    mantext=$(sed 's/\\-/-/g' <<<"$roff")
    options=$(printf '%s\n' "$help" | grep -oE '^ +-[-a-z]+(, --[-a-z]+)?' | grep -oE -- '-[-a-z]+' || true)
    [ -n "$options" ] || fail "no options found in $page --help"
    for opt in $options; do
        grep -qF -- "$opt" <<<"$mantext" || fail "the man page of $page does not describe $opt"
    done
done

# orvanta's page describes every conf.ini key the programs read, and SatNOGS sharing.
window_man=$(gzip -dc "$stage/share/man/man1/orvanta.1.gz" 2>/dev/null | sed 's/\\f[BIRP]//g' || true)
keys=$(grep -oE 'key == "[A-Z_]+"' "$source/src/core/config.cpp" | grep -oE '[A-Z_]{2,}' | sort -u)
[ -n "$keys" ] || fail "no conf.ini keys found in src/core/config.cpp"
for key in $keys; do
    grep -qF -- "$key=" <<<"$window_man" || fail "orvanta.1 does not describe the conf.ini key $key"
done
grep -q '^\.SH SATNOGS SHARING$' <<<"$window_man" || fail "orvanta.1 has no SATNOGS SHARING section"

# The sample day, as the manuals' and the README's examples name it.
examples=share/doc/orvanta/examples
for sample in 2022-01-20_xw3.kss 2022-01-20_satnogs.csv; do
    cmp -s "$source/samples/$sample" "$stage/$examples/$sample" || fail "$examples/$sample differs from samples/"
done
named=$( { gzip -dc "$stage"/share/man/man1/*.1.gz; cat "$source/README.md"; } | sed 's/\\-/-/g' \
    | grep -oE "/usr/$examples/[^ )\`\"]+" | sort -u)
[ -n "$named" ] || fail "no example names a file in /usr/$examples"
for path in $named; do
    [ -f "$stage/${path#/usr/}" ] || fail "an example names $path, which is not installed"
done

# The file type of the day logs, read by the same tool a system runs on it.
mimexml=$stage/share/mime/packages/orvanta.xml
type=""
if [ -f "$mimexml" ]; then
    type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mimexml")
    [ -n "$type" ] || fail "the mime XML names no type"
    grep -q '<glob pattern="\*\.kss"/>' "$mimexml" || fail "the mime XML has no glob *.kss"
    command -v update-mime-database >/dev/null || fail "update-mime-database (shared-mime-info) is missing"
    out=$(update-mime-database "$stage/share/mime" 2>&1) || fail "update-mime-database rejected the mime XML: $out"
    grep -qxF "$type:*.kss" "$stage/share/mime/globs" || fail "the mime database does not map *.kss to $type"
else
    fail "no mime XML at share/mime/packages/orvanta.xml"
fi

# The desktop entry.
desktop=$stage/share/applications/orvanta.desktop
if [ -f "$desktop" ]; then
    key() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(head -n 1 "$desktop")" = "[Desktop Entry]" ] || fail "desktop file does not start with [Desktop Entry]"
    [ "$(key Type)" = Application ] || fail "desktop Type is '$(key Type)'"
    [ "$(key Exec)" = "orvanta %F" ] || fail "desktop Exec is '$(key Exec)'"
    for field in 'Name\[de\]' 'Comment\[de\]'; do
        [ -n "$(key "$field")" ] || fail "the desktop file has no ${field//\\/}"
    done
    [ "$(key 'Comment\[de\]')" != "$(key Comment)" ] || fail "the desktop file's German comment is the English one"
    [[ ";$(key Categories)" == *";HamRadio;"* ]] || fail "desktop Categories lack HamRadio: $(key Categories)"
    [ -n "$type" ] && [[ ";$(key MimeType)" == *";$type;"* ]] \
        || fail "desktop MimeType '$(key MimeType)' lacks the type '$type' of the mime XML"
    icon=$(key Icon)
    svg=$stage/share/icons/hicolor/scalable/apps/$icon.svg
    [ -n "$icon" ] && [ -f "$svg" ] || fail "no icon '$icon' in share/icons/hicolor/scalable/apps"
    [ -f "$svg" ] && { grep -q '<svg ' "$svg" && grep -q '</svg>' "$svg" || fail "$icon.svg is not an SVG"; }
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejected the desktop file"
    fi
else
    fail "no desktop file at share/applications/orvanta.desktop"
fi

for doc in LICENSE README.md; do
    cmp -s "$source/$doc" "$stage/share/doc/orvanta/$doc" || fail "share/doc/orvanta/$doc differs from the source's"
done

[ "$failures" -eq 0 ] || { echo "$failures install check(s) failed" >&2; exit 1; }
echo "installed tree is complete"
