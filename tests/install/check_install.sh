#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs an installed program, and builds a program and
# examples/minimal-service against the installed protocol library, each twice, with find_package
# and with pkg-config. It runs both programs, and runs each build of the service end to end with
# the installed loader and window library on the headless desktop (run_minimal_service plays the
# user). Arguments: the build folder, the source folder, the C++ compiler, the build's sanitizers
# and run_minimal_service.
set -euo pipefail
build=$1 source=$2 compiler=$3 sanitize=$4 run_minimal_service=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=()
[[ -n $sanitize ]] && flags=(-fsanitize="$sanitize")

cmake --install "$build" --prefix "$work/prefix" >/dev/null
"$work/prefix/bin/vessa-wire" --help >/dev/null
test -f "$work/prefix/lib/libvessa_window.so"
test -x "$work/prefix/bin/vessa-program-loader"
test -x "$work/prefix/bin/vessa-peer"

expected='Hello { program: ProgramId("dev.vessa.example"), launched_for: UserOpened, opened: OpenRequest { files: [], links: [] } }
dev.vessa.app.windows.'"$("$work/prefix/bin/vessa-wire" bootstrap-name /srv/vessa | sed 's/^dev.vessa.app.windows.//')"

cmake -S "$source/tests/install/consumer" -B "$work/with-cmake" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
[[ "$(VESSA_BOOTSTRAP_DIR="$work/ns" "$work/with-cmake/consumer")" == "$expected" ]]

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$compiler" "${flags[@]}" $(pkg-config --cflags vessa-protocol) "$source/tests/install/consumer/consumer.cpp" \
  $(pkg-config --libs vessa-protocol) -o "$work/with-pkg-config"
[[ "$(VESSA_BOOTSTRAP_DIR="$work/ns" "$work/with-pkg-config")" == "$expected" ]]

example=$source/examples/minimal-service
cmake -S "$example" -B "$work/example-with-cmake" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/example-with-cmake" >/dev/null
"$run_minimal_service" "$work/prefix" "$work/example-with-cmake/minimal-service"

# shellcheck disable=SC2046
"$compiler" "${flags[@]}" $(pkg-config --cflags vessa-protocol) "$example/minimal_service.cpp" \
  $(pkg-config --libs vessa-protocol) -o "$work/example-with-pkg-config"
"$run_minimal_service" "$work/prefix" "$work/example-with-pkg-config"
echo "installed, built with find_package and with pkg-config, and ran, the example service end to end"
