# Shared settings of the build scripts.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${VELMORA_BUILD_DIR:-$repo_root/build}"
jobs="$(nproc)"
export CCACHE_SLOPPINESS=time_macros
# ccache keeps its cache where it always does (CCACHE_DIR, by default the user's cache), so a later
# run on the same machine finds it. Paths below the repository are hashed relative to it, so a
# clone in another folder hits the same entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo_root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
