# Shared settings of the build scripts.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${VELMORA_BUILD_DIR:-$repo_root/build}"
jobs="$(nproc)"
export CCACHE_SLOPPINESS=time_macros
