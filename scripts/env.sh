# Shared build settings for the scripts: sourced, not run.
OSTREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$OSTREL_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=time_macros
OSTREL_JOBS=$(nproc)
