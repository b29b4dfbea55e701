# Shared settings of the build scripts.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${VELMORA_BUILD_DIR:-$repo_root/build}"
jobs="$(nproc)"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# ccache keeps its cache where it always does (CCACHE_DIR, by default the user's cache), so a later
# run on the same machine finds it. Paths below the repository are hashed relative to it, so a
# clone in another folder hits the same entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo_root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
# A full run stores about 4 GB (compressed, four configurations); the cache keeps at least 10 GB,
# so that the next run still finds every configuration. A larger configured size or CCACHE_MAXSIZE
# wins.
if [ -z "${CCACHE_MAXSIZE:-}" ] && command -v ccache >/dev/null; then
    ccache_max_gib="$(ccache -k max_size 2>/dev/null | awk '{ n = $1 + 0; u = substr($1, length($1));
        if (u == "T") n *= 1024; else if (u == "M") n /= 1024; else if (u == "k" || u == "K") n /= 1048576; print n }')"
    if awk -v g="${ccache_max_gib:-0}" 'BEGIN { exit !(g > 0 && g < 10) }'; then
        export CCACHE_MAXSIZE=10G
    fi
fi
