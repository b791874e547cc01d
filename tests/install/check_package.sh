#!/usr/bin/env bash
# Builds the Debian package of the build (as scripts/package does, from this build folder) and
# checks what a machine that installs it gets: the dependencies that dpkg-shlibdeps named, every
# installed part at its place under /usr, and a vessa-wire that runs from the unpacked tree.
# Arguments: the build folder.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/vessa_*.deb)
fail() {
  echo "the package: $*" >&2
  exit 1
}

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libfmt libgtk-3-0 libssl; do
  [[ $depends == *"$library"* ]] || fail "no dependency on $library in: $depends"
done

dpkg-deb -x "$deb" "$work/root"
for part in bin/vessa-program-loader bin/vessa-peer bin/vessa-wire include/vessa/to_window.h \
  include/vessa/mach/mach.h lib/libvessa_window.so lib/libvessa_protocol_vessa_window_messages.a \
  lib/pkgconfig/vessa-protocol.pc lib/cmake/Vessa/VessaConfig.cmake; do
  [[ -e $work/root/usr/$part ]] || fail "no /usr/$part"
done
"$work/root/usr/bin/vessa-wire" --help >/dev/null || fail "its vessa-wire --help failed"
echo "the package $(basename "$deb") depends on what its binaries link and holds every part"
