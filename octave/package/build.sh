#!/bin/sh
# Compiles the package's functions with the user's Octave (MKOCTFILE, as pkg install sets it).
#
# FUNCTIONS lists one function a line: its name, "all" or "windows" (the functions that need the
# Windows API, built only on Windows, against its system libraries), and its sources below src/,
# where a platform backend (*_win32.cpp, *_posix.cpp) is compiled on its own platform only.
# Each compiled function goes into ../inst/ beside its .m file, which holds its help text.
#
# Where this Octave compiles the native layer (host/octave_native/), every function is an .oct
# file over it; otherwise a MEX file through Octave's MEX layer. VARNOK_OCTAVE_BUILD=mex or
# =native asks for one of the two.
set -u
cd "$(dirname "$0")" || exit 1
MKOCTFILE=${MKOCTFILE:-mkoctfile}
inst=../inst

# pkg hands MKOCTFILE over as shell words: the program with its spaces escaped, maybe options.
mkoct() {
  eval "$MKOCTFILE \"\$@\""
}

case $(mkoct -p CANONICAL_HOST_TYPE 2>/dev/null) in
*mingw* | *msys* | *cygwin* | *windows*) windows=1 ;;
*) windows=0 ;;
esac

# Exact IEEE arithmetic: no fused multiply-add, no fast-math. GCC on ELF systems also gets
# -fno-gnu-unique, so that clearing a function resets its static state.
cxx=$(mkoct -p CXX)
flags="$(mkoct -p CXXFLAGS) -O2 -DNDEBUG"
probe=conftest.cpp
echo 'int varnok_probe;' >"$probe"
for f in -ffp-contract=off -fno-fast-math -fno-gnu-unique; do
  if [ "$f" = -fno-gnu-unique ]; then
    [ $windows -eq 0 ] && [ "$(uname -s)" != Darwin ] || continue
    $cxx --version 2>/dev/null | grep -qi clang && continue
  fi
  $cxx $f -c "$probe" -o conftest.o >/dev/null 2>&1 && flags="$flags $f"
done
rm -f "$probe" conftest.o

mode=${VARNOK_OCTAVE_BUILD:-}
[ "$mode" = mex ] || echo "varnok: compiling the native layer over Octave's own values" >&2
if [ -z "$mode" ]; then
  if CXXFLAGS="$flags" mkoct -c -DVARNOK_OCTAVE_NATIVE -Ihost -Ihost/octave_native \
    -o native.o host/octave_native/native.cpp >native.log 2>&1; then
    mode=native
  else
    mode=mex
  fi
elif [ "$mode" = native ]; then
  CXXFLAGS="$flags" mkoct -c -DVARNOK_OCTAVE_NATIVE -Ihost -Ihost/octave_native \
    -o native.o host/octave_native/native.cpp || exit 1
fi
# The functions this platform builds; the others' help files are taken out of the package.
count=0
while read -r name platform srcs; do
  [ -n "$name" ] || continue
  if [ "$platform" = windows ] && [ $windows -eq 0 ]; then
    # Not built here: without its compiled file the help file would only mislead.
    rm -f "$inst/$name.m"
  else
    count=$((count + 1))
  fi
done <FUNCTIONS
if [ "$mode" = native ]; then
  kind=".oct files (the native build)"
else
  kind="MEX files"
fi
# Progress goes to standard error, which pkg install shows as it comes (it keeps standard output
# to show only when the build fails).
echo "varnok: compiling $count functions as $kind, 4 at a time" >&2

winlibs="-luser32 -lgdi32 -lkernel32 -ladvapi32 -lpowrprof"
# Four compilations at a time.
pids=
running=0
status=0
while read -r name platform srcs; do
  [ -n "$name" ] || continue
  [ "$platform" = windows ] && [ $windows -eq 0 ] && continue
  libs=
  [ "$platform" = windows ] && libs=$winlibs
  mine=
  for src in $srcs; do
    case $src in
    *_win32.cpp) [ $windows -eq 1 ] || continue ;;
    *_posix.cpp) [ $windows -eq 0 ] || continue ;;
    esac
    mine="$mine $src"
  done
  srcs=$mine
  (
    if [ "$mode" = native ]; then
      # shellcheck disable=SC2086
      CXXFLAGS="$flags" mkoct -DVARNOK_OCTAVE_NATIVE -DVARNOK_OCT_NAME="$name" -Ihost \
        -Ihost/octave_native -Iwinapi -o "$inst/$name.oct" $srcs host/octave_native/entry.cpp \
        native.o $libs
    else
      # shellcheck disable=SC2086
      CXXFLAGS="$flags" mkoct --mex -Ihost -Iwinapi -o "$inst/$name.mex" $srcs $libs
    fi >"$name.log" 2>&1 || {
      cat "$name.log"
      echo "varnok: building $name failed" >&2
      exit 1
    }
    echo "varnok: $name compiled" >&2
  ) &
  pids="$pids $!"
  running=$((running + 1))
  if [ $running -eq 4 ]; then
    for pid in $pids; do
      wait "$pid" || status=1
    done
    pids=
    running=0
  fi
done <FUNCTIONS
for pid in $pids; do
  wait "$pid" || status=1
done
[ $status -eq 0 ] || exit 1

# The package's INDEX (which pkg install copies after this step) keeps the functions whose help
# files are in ../inst/ and the categories that still hold one.
have=" $(cd "$inst" && ls -- *.m | sed 's/\.m$//' | tr '\n' ' ')"
awk -v have="$have" '
  NR == 1 { print; next }
  /^[^ ]/ { category = $0; next }
  /^ / {
    line = ""
    for (i = 1; i <= NF; i++) if (index(have, " " $i " ")) line = line " " $i
    if (line != "") { if (category != "") print category; category = ""; print line }
  }' ../INDEX >INDEX.built && mv INDEX.built ../INDEX
