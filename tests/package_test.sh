#!/usr/bin/env bash
# Builds the Debian package from the build folder into a temporary folder,
# unpacks it there with dpkg-deb -x (nothing is installed on the machine),
# and checks its name, its file list, its dependencies, the unpacked
# `vorel --version`, lintian's verdict (no error, no warning), the metainfo
# under `appstreamcli validate --pedantic` and the MIME types.
#   package_test.sh CPACK BUILD_DIR VERSION DEBIAN_REVISION WITH_APP(ON|OFF)
set -uo pipefail
cpack=$1
build=$2
version=$3
revision=$4
with_app=$5

for tool in dpkg-deb dpkg-shlibdeps dpkg lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed; skipping"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi

arch=$(dpkg --print-architecture)
deb=$work/out/vorel-manager_${version}-${revision}_${arch}.deb
if [[ ! -f $deb ]]; then
  fail "no $(basename "$deb"); cpack wrote: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"
  exit 1
fi

expected=(
  usr/bin/vorel
  usr/share/bash-completion/completions/vorel
  usr/share/doc/vorel-manager/changelog.Debian.gz
  usr/share/doc/vorel-manager/copyright
  usr/share/lintian/overrides/vorel-manager
  usr/share/locale/ja/LC_MESSAGES/vorel.mo
  usr/share/man/man1/vorel-manager.1.gz
  usr/share/man/man1/vorel.1.gz
  usr/share/zsh/vendor-completions/_vorel
)
if [[ $with_app == ON ]]; then
  expected+=(
    usr/bin/vorel-manager
    usr/share/applications/vorel-manager.desktop
    usr/share/metainfo/io.github.vorel_manager.VorelManager.metainfo.xml
    usr/share/mime/packages/vorel-manager.xml
    usr/share/icons/hicolor/scalable/apps/vorel-manager.svg
  )
  for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/vorel-manager.png")
  done
fi

# Every file (not folder) in the package, exactly the expected ones: no
# static library, header or test program slips in.
dpkg-deb -x "$deb" "$work/root" || exit 1
actual=$(cd "$work/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [[ $actual != "$want" ]]; then
  fail "the package's files differ from the expected list:"
  diff <(echo "$want") <(echo "$actual") | sed -n 's/^[<>]/  &/p'
fi

# Everything lives under /usr, owned by root.
if dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -qv '^root/root$'; then
  fail "the package holds files not owned by root/root"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng16-16 libjpeg62-turbo zlib1g libtbb12; do
  [[ $depends == *"$lib "* || $depends == *"$lib," ]] ||
    fail "Depends lacks $lib: $depends"
done
if [[ $with_app == ON && $depends != *libqt6widgets6* ]]; then
  fail "Depends lacks libqt6widgets6: $depends"
fi
[[ $(dpkg-deb -f "$deb" Package) == vorel-manager ]] || fail "the package is not named vorel-manager"
[[ $(dpkg-deb -f "$deb" Version) == "$version-$revision" ]] ||
  fail "the package's version is not $version-$revision"

got=$("$work/root/usr/bin/vorel" --version 2>&1)
[[ $got == "vorel $version" ]] || fail "unpacked vorel --version says: $got"

for page in vorel vorel-manager; do
  gzip -t "$work/root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
bash -n "$work/root/usr/share/bash-completion/completions/vorel" ||
  fail "the bash completion does not parse"

# lintian as Debian's archive would run it: any error or warning fails.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian reports:"
  grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/  /'
fi
zcat "$work/root/usr/share/doc/vorel-manager/changelog.Debian.gz" | head -1 |
  grep -qF "vorel-manager ($version-$revision)" ||
  fail "changelog.Debian.gz does not start with version $version-$revision"

if [[ $with_app == ON ]]; then
  metainfo=$work/root/usr/share/metainfo/io.github.vorel_manager.VorelManager.metainfo.xml
  if command -v appstreamcli >/dev/null; then
    # Pedantic, with one note let through: the component id keeps its
    # capital letters, as installed systems already know it by them.
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
      fail "appstreamcli validate fails: $(cat "$work/appstream.log")"
    if grep -E '^[EWIP]: ' "$work/appstream.log" | grep -qv 'cid-contains-uppercase-letter'; then
      fail "appstreamcli validate --pedantic reports: $(cat "$work/appstream.log")"
    fi
  fi
  grep -qF "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release $version"
  grep -qF 'MimeType=application/x-vorel-definition;application/x-vorel-archive;' \
    "$work/root/usr/share/applications/vorel-manager.desktop" ||
    fail "the desktop entry does not list the MIME types"
  # The MIME database built from the package alone knows both types.
  if command -v update-mime-database >/dev/null; then
    mkdir -p "$work/mime/packages"
    cp "$work/root/usr/share/mime/packages/vorel-manager.xml" "$work/mime/packages/"
    if ! update-mime-database "$work/mime" >"$work/mime.log" 2>&1; then
      fail "update-mime-database fails: $(cat "$work/mime.log")"
    fi
    for entry in 'application/x-vorel-definition:*.vrldef' 'application/x-vorel-archive:*.vorel'; do
      grep -qF ":$entry" "$work/mime/globs2" || fail "the MIME globs lack $entry"
    done
    grep -qa 'VOREL' "$work/mime/magic" || fail "the MIME magic lacks VOREL"
  fi
fi

exit $failed
