#!/bin/sh
# Compiler launcher for builds with precompiled headers. ccache hashes a precompiled header found
# beside an -include'd one into the key, so a stale one left by the last build would make the new
# header's key unique to this build folder; removing it first keeps the key (and with it every
# object built over the header) the same in every checkout. The sloppiness lets ccache cache
# objects built over a precompiled header at all. Called as: ccache-launch.sh CCACHE COMPILER ARGS...
ccache=$1
shift
out=
prev=
for arg in "$@"; do
    [ "$prev" = "-o" ] && out=$arg
    prev=$arg
done
case $out in
    *.gch) rm -f "$out" ;;
esac
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_SLOPPINESS
exec "$ccache" "$@"
