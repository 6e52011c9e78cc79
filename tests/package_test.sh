#!/usr/bin/env bash
# Builds the Debian packages (vorel-manager, libvorel0, libvorel-dev,
# python3-vorel) from the build folder into a temporary folder, unpacks them
# there with dpkg-deb -x (nothing is installed on the machine), and checks
# their names, file lists and dependencies, the unpacked `vorel --version`,
# the library's SONAME, the unpacked Python module's import, lintian's
# verdict on each (no error, no warning), the metainfo under
# `appstreamcli validate --pedantic` and the MIME types.
#   package_test.sh CPACK BUILD_DIR VERSION DEBIAN_REVISION WITH_APP(ON|OFF) LINTIAN(ON|OFF)
#     WITH_PYTHON(ON|OFF)
set -uo pipefail
cpack=$1
build=$2
version=$3
revision=$4
with_app=$5
with_lintian=${6:-ON}
with_python=${7:-ON}

tools=(dpkg-deb dpkg-shlibdeps dpkg)
[[ $with_lintian == ON ]] && tools+=(lintian)
for tool in "${tools[@]}"; do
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
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
packages=(vorel-manager libvorel0 libvorel-dev)
[[ $with_python == ON ]] && packages+=(python3-vorel)
for package in "${packages[@]}"; do
  file=$work/out/${package}_${version}-${revision}_${arch}.deb
  if [[ ! -f $file ]]; then
    fail "no $(basename "$file"); cpack wrote: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"
    exit 1
  fi
done
deb=$work/out/vorel-manager_${version}-${revision}_${arch}.deb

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

# Every package carries its copyright, changelog and lintian overrides.
for package in "${packages[@]}"; do
  declare -a "files_${package//-/_}"
done
files_vorel_manager=("${expected[@]}")
# The CMake package's file of the build's configuration, "noconfig" without one.
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
config=${config:-noconfig}
files_libvorel0=(
  "usr/lib/$triplet/libvorel.so.0"
  "usr/lib/$triplet/libvorel.so.0.1.0"
)
files_libvorel_dev=(
  usr/include/vorel/vorel.h
  "usr/lib/$triplet/libvorel.so"
  "usr/lib/$triplet/pkgconfig/vorel.pc"
  "usr/lib/$triplet/cmake/vorel/vorelConfig.cmake"
  "usr/lib/$triplet/cmake/vorel/vorelConfigVersion.cmake"
  "usr/lib/$triplet/cmake/vorel/vorelTargets.cmake"
  "usr/lib/$triplet/cmake/vorel/vorelTargets-$config.cmake"
)
files_python3_vorel=(
  "usr/lib/python3/dist-packages/vorel$(/usr/bin/python3 -c \
    'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
)

# Every file (not folder) in each package, exactly the expected ones: no
# static library, test program or file of another package slips in.
for package in "${packages[@]}"; do
  list="files_${package//-/_}[@]"
  want=$(printf '%s\n' "${!list}" "usr/share/doc/$package/changelog.Debian.gz" \
    "usr/share/doc/$package/copyright" "usr/share/lintian/overrides/$package" | LC_ALL=C sort -u)
  dpkg-deb -x "$work/out/${package}_${version}-${revision}_${arch}.deb" "$work/$package" || exit 1
  actual=$(cd "$work/$package" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  if [[ $actual != "$want" ]]; then
    fail "the files of $package differ from the expected list:"
    diff <(echo "$want") <(echo "$actual") | sed -n 's/^[<>]/  &/p'
  fi
  # Everything together, as when all four are installed.
  dpkg-deb -x "$work/out/${package}_${version}-${revision}_${arch}.deb" "$work/root" || exit 1
done

# Everything lives under /usr, owned by root.
for file in "$work"/out/*.deb; do
  if dpkg-deb -c "$file" | awk '{ print $2 }' | grep -qv '^root/root$'; then
    fail "$(basename "$file") holds files not owned by root/root"
  fi
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng16-16 libjpeg62-turbo zlib1g libtbb12; do
  [[ $depends == *"$lib "* || $depends == *"$lib," ]] ||
    fail "Depends lacks $lib: $depends"
done
if [[ $with_app == ON && $depends != *libqt6widgets6* ]]; then
  fail "Depends lacks libqt6widgets6: $depends"
fi
[[ $depends == *"libvorel0 (= $version-$revision)"* ]] || fail "vorel-manager does not depend on libvorel0: $depends"
for package in "${packages[@]}"; do
  file=$work/out/${package}_${version}-${revision}_${arch}.deb
  [[ $(dpkg-deb -f "$file" Package) == "$package" ]] || fail "$(basename "$file") is not named $package"
  [[ $(dpkg-deb -f "$file" Version) == "$version-$revision" ]] ||
    fail "the version of $package is not $version-$revision"
done
lib_depends=$(dpkg-deb -f "$work/out/libvorel0_${version}-${revision}_${arch}.deb" Depends)
for lib in libc6 libjxl0.7 libzip4 libtbb12; do
  [[ $lib_depends == *"$lib "* ]] || fail "libvorel0's Depends lacks $lib: $lib_depends"
done
for package in "${packages[@]:2}"; do
  d=$(dpkg-deb -f "$work/out/${package}_${version}-${revision}_${arch}.deb" Depends)
  [[ $d == *"libvorel0 (= $version-$revision)"* ]] || fail "$package does not depend on libvorel0: $d"
done
shlibs=$(dpkg-deb -I "$work/out/libvorel0_${version}-${revision}_${arch}.deb" shlibs)
[[ $shlibs == "libvorel 0 libvorel0 (>= $version-$revision)" ]] || fail "libvorel0's shlibs: $shlibs"
soname=$(objdump -p "$work/root/usr/lib/$triplet/libvorel.so.0" | awk '$1 == "SONAME" { print $2 }')
[[ $soname == libvorel.so.0 ]] || fail "the library's SONAME is $soname"
if [[ $with_python == ON ]]; then
  [[ $(dpkg-deb -f "$work/out/python3-vorel_${version}-${revision}_${arch}.deb" Depends) == *python3-numpy* ]] ||
    fail "python3-vorel does not depend on python3-numpy"
  # The unpacked module imports with the unpacked library, under Debian's python3.
  got=$(LD_LIBRARY_PATH=$work/root/usr/lib/$triplet PYTHONPATH=$work/root/usr/lib/python3/dist-packages \
    /usr/bin/python3 -c 'import vorel; print(vorel.__version__)' 2>&1)
  [[ $got == "$version" ]] || fail "the unpacked module says: $got"
fi

got=$("$work/root/usr/bin/vorel" --version 2>&1)
[[ $got == "vorel $version" ]] || fail "unpacked vorel --version says: $got"

for page in vorel vorel-manager; do
  gzip -t "$work/root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
bash -n "$work/root/usr/share/bash-completion/completions/vorel" ||
  fail "the bash completion does not parse"

# lintian as Debian's archive would run it: any error or warning fails.
if ! lintian --fail-on error,warning "$work"/out/*.deb >"$work/lintian.log" 2>&1; then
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
