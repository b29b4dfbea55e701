#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and the offline host, installs the VST3 bundle
# into ~/.vst3, and renders the built-in guitar DI phrase through the plug-in into a WAV file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/install-deps.sh"

build="$build_root/release"
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target BrevantiLumoOD_VST3 BrevantiLumoOD_Standalone offline_host cabinet_archives \
    sarvik_resource_archives

bundle="$(find "$build/plugin" -maxdepth 4 -type d -name 'Brevanti Lumo OD.vst3' | head -n 1)"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brevanti Lumo OD.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Brevanti Lumo OD.vst3"

# The cabinet archives go into the resources folder of the shared data folder.
cabinets="${XDG_DATA_HOME:-$HOME/.local/share}/Velmora/Brevanti Lumo OD/Resources/Cabinet"
mkdir -p "$cabinets"
cp "$build/Resources/Cabinet/"*.vqc "$cabinets/"
echo "Installed the cabinet archives into $cabinets"

# The resource archives (pictures of the editor, drawn at build time) go into the installed
# resources folder that the plug-in searches first.
resources="${XDG_DATA_HOME:-$HOME/.local/share}/Velmora/Brevanti Lumo OD/Resources"
mkdir -p "$resources"
cp "$build/resources/"*.rsc "$resources/"
echo "Installed the resource archives into $resources"

mkdir -p "$repo_root/out"
"$build/tools/offline_host/offline_host" --plugin "$HOME/.vst3/Brevanti Lumo OD.vst3" \
    --output "$repo_root/out/di-phrase-through-plugin.wav" "$@"
