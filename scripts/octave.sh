#!/usr/bin/env bash
# The Octave side of varnok: every portable function built as an Octave MEX file and as a native
# .oct file, its package, its tests, the demo tour and the benchmark table.
#
#   bash scripts/octave.sh build   MEX files, help texts and helpers in build/octave/, one folder
#                                  for addpath; the same with .oct files in build/octave-native/
#   bash scripts/octave.sh test    every function's Octave tests, each in a fresh Octave, against
#                                  both builds and from the installed package, then the tests of
#                                  the build script and the package, and the input sweep over both
#                                  builds (one result per function and build); ends with one line
#                                  "octave: N passed, N failed" and fails on any failure
#   bash scripts/octave.sh package build/varnok-<version>.tar.gz, a source package for pkg install
#   bash scripts/octave.sh demo    installs the package into build/octave-pkg/ and runs the tour
#   bash scripts/octave.sh bench   the side-by-side table of both builds against Octave's built-ins
#   bash scripts/octave.sh sweep [folder]  the input sweep alone, over build/octave/ or the folder
#
# Installs Debian's octave and liboctave-dev when they are missing (as root, without questions).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

stage=$root/build/octave
native_stage=$root/build/octave-native
objdir=$root/build/octave-obj
pkgroot=$root/build/octave-pkg
# The subsystem folders whose functions build here: those that need nothing but the host, and the
# file tools with their POSIX backend. The Windows desktop tools are not built here, but go into
# the package, which builds them on Windows.
folders=(accumex shuffle digestor predicates repcode kalendo slopewise warpframe flatcat filetools)
windows_folders=(vitrine energate)
# Octave-side helpers that ship beside the functions.
helpers=(octave/Digestor_helper.m octave/varnok_demo_compare.m)

# The project's own Octave runs read no start-up file and save no command history (Octave 7.3
# prints an "error:" line at exit when the history folder does not exist yet, as on any fresh
# account); the user's own settings are neither read nor changed.
octave_cmd=(octave-cli --norc --quiet --no-window-system --no-history)

die() {
  echo "octave.sh: $*" >&2
  exit 1
}

ensure_octave() {
  local missing=()
  command -v octave-cli >/dev/null 2>&1 || missing+=(octave)
  command -v mkoctfile >/dev/null 2>&1 || missing+=(liboctave-dev)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    die "missing packages: ${missing[*]}; install them (apt-get install ${missing[*]})" \
      "or run as root"
  fi
  echo "octave.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    die "apt-get could not install ${missing[*]}"
}

# Fills names (function names) and, per name, srcs_<name> (its sources) and dir_<name> (its folder).
discover() {
  names=()
  local folder m name lower src
  for folder in "${folders[@]}"; do
    [ -d "$folder" ] || continue
    for m in "$folder"/*.m; do
      [ -e "$m" ] || continue
      name=$(basename "$m" .m)
      [[ $name =~ ^[A-Za-z][A-Za-z0-9_]*$ ]] || continue
      lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
      # Its own sources, then those its folder shares (common_*.cpp); a platform backend only for
      # this platform (*_posix.cpp here, never *_win32.cpp).
      local list=()
      for src in "$folder/$lower"*.cpp; do
        [ -e "$src" ] || continue
        case $src in *_test.cpp | *_bench.cpp | *_win32.cpp) continue ;; esac
        list+=("$src")
      done
      [ ${#list[@]} -gt 0 ] || continue
      for src in "$folder"/common_*.cpp; do
        [ -e "$src" ] || continue
        case $src in *_test.cpp | *_win32.cpp) continue ;; esac
        list+=("$src")
      done
      names+=("$name")
      eval "srcs_$name=(\"\${list[@]}\")"
      eval "dir_$name=$folder"
    done
  done
}

# Builds one function into build/octave-obj/<name>.mex unless it is newer than everything it is made
# of (its sources, its folder's headers, the host headers) and was made with the same flags.
build_one() {
  local name=$1 folder srcs out stamp
  eval "folder=\$dir_$name"
  eval "srcs=(\"\${srcs_$name[@]}\")"
  out=$objdir/$name.mex
  stamp=$objdir/$name.flags
  if [ -f "$out" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$flags ${srcs[*]}" ] &&
    [ -z "$(find "${srcs[@]}" "$folder" host -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) \
      -newer "$out" 2>/dev/null)" ]; then
    return 0
  fi
  rm -f "$out" "$stamp"
  if ! CXXFLAGS="$flags" mkoctfile --mex -I"$root/host" -o "$out" "${srcs[@]}" \
    >"$objdir/$name.log" 2>&1; then
    cat "$objdir/$name.log" >&2
    echo "octave.sh: building $name failed" >&2
    return 1
  fi
  echo "$flags ${srcs[*]}" >"$stamp"
  echo "octave.sh: built $name.mex"
}

# Builds one function into build/octave-obj/native/<name>.oct over the native layer's object, as
# build_one does for the MEX file.
build_one_native() {
  local name=$1 folder srcs out stamp dir=$objdir/native
  eval "folder=\$dir_$name"
  eval "srcs=(\"\${srcs_$name[@]}\")"
  out=$dir/$name.oct
  stamp=$dir/$name.flags
  if [ -f "$out" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$flags ${srcs[*]}" ] &&
    [ -z "$(find "${srcs[@]}" "$folder" host host/octave_native "$dir/native.o" -maxdepth 1 \
      \( -name '*.cpp' -o -name '*.h' -o -name '*.o' \) -newer "$out" 2>/dev/null)" ]; then
    return 0
  fi
  rm -f "$out" "$stamp"
  if ! CXXFLAGS="$flags" mkoctfile -DVARNOK_OCTAVE_NATIVE -DVARNOK_OCT_NAME="$name" -I"$root/host" \
    -I"$root/host/octave_native" -o "$out" "${srcs[@]}" "$root/host/octave_native/entry.cpp" \
    "$dir/native.o" >"$dir/$name.log" 2>&1; then
    cat "$dir/$name.log" >&2
    echo "octave.sh: building native $name failed" >&2
    return 1
  fi
  echo "$flags ${srcs[*]}" >"$stamp"
  echo "octave.sh: built $name.oct"
}

# The native layer's object, shared by every .oct file.
build_native_layer() {
  local dir=$objdir/native
  mkdir -p "$dir"
  if [ -f "$dir/native.o" ] && [ "$(cat "$dir/native.flags" 2>/dev/null)" = "$flags" ] &&
    [ -z "$(find host/varnok_host.h host/varnok_threads.h host/octave_native -newer "$dir/native.o" \
      2>/dev/null)" ]; then
    return 0
  fi
  rm -f "$dir/native.o"
  echo "octave.sh: compiling the native layer"
  CXXFLAGS="$flags" mkoctfile -c -DVARNOK_OCTAVE_NATIVE -I"$root/host" -I"$root/host/octave_native" \
    -o "$dir/native.o" host/octave_native/native.cpp >"$dir/native.log" 2>&1 || {
    cat "$dir/native.log" >&2
    return 1
  }
  echo "$flags" >"$dir/native.flags"
  echo "octave.sh: native layer compiled"
}

# Runs the builder $1 (build_one or build_one_native) for every function in parallel. Fills
# made (the functions that built) and unmade (those that did not).
build_each() {
  local builder=$1 name pids=() i=0
  made=()
  unmade=()
  for name in "${names[@]}"; do
    "$builder" "$name" &
    pids+=($!)
  done
  for name in "${names[@]}"; do
    if wait "${pids[$i]}"; then made+=("$name"); else unmade+=("$name"); fi
    i=$((i + 1))
  done
}

# Stages folder $1 afresh: each function $4... as $2/<name>.$3 beside its .m, and the helpers.
stage_folder() {
  local dest=$1 from=$2 ext=$3 name folder h
  shift 3
  rm -rf "$dest"
  mkdir -p "$dest"
  for name in "$@"; do
    eval "folder=\$dir_$name"
    cp "$from/$name.$ext" "$folder/$name.m" "$dest/"
  done
  for h in "${helpers[@]}"; do
    [ -f "$h" ] && cp "$h" "$dest/"
  done
}

# Builds every function as an .oct file (in parallel) and stages build/octave-native/, as build
# does for the MEX files. Fills native_built and native_broken.
build_native() {
  if build_native_layer; then
    build_each build_one_native
    native_built=("${made[@]}")
    native_broken=("${unmade[@]}")
  else
    echo "octave.sh: building the native layer failed" >&2
    native_built=()
    native_broken=("${names[@]}")
  fi
  stage_folder "$native_stage" "$objdir/native" oct "${native_built[@]}"
  echo "octave.sh: ${#native_built[@]} functions in build/octave-native: ${native_built[*]}"
  [ ${#native_broken[@]} -eq 0 ]
}

# Builds every function (in parallel) and stages build/octave/. Fills built (the functions that
# built) and broken (those that did not); fails when one did not build.
build() {
  ensure_octave
  discover
  # Octave's own flags, optimised, exact IEEE arithmetic, and no unique symbols (they would pin a
  # MEX file in memory, so that a clear would not reset its static state).
  flags="$(mkoctfile -p CXXFLAGS) -O3 -DNDEBUG -ffp-contract=off -fno-fast-math -fno-gnu-unique"
  mkdir -p "$objdir"
  build_each build_one
  built=("${made[@]}")
  broken=("${unmade[@]}")
  stage_folder "$stage" "$objdir" mex "${built[@]}"
  echo "octave.sh: ${#built[@]} functions in build/octave: ${built[*]}"
  build_native
  local native_ok=$?
  [ ${#broken[@]} -eq 0 ] && [ $native_ok -eq 0 ]
}

version() {
  sed -n 's/^Version: *//p' octave/DESCRIPTION
}

# The source package: DESCRIPTION, COPYING (the repository's LICENSE), NEWS, CITATION, an INDEX of
# the functions it holds (which the build step cuts down to those built on the platform), in inst/ each
# function's help-and-test file and the helpers, and in src/ the sources, the host headers and the
# build step that pkg install runs with the user's mkoctfile (octave/package/), which compiles each
# function beside its .m file. The Windows tools are included and built only on Windows. Only
# sources go in: nothing compiled here. Sets tarball.
package() {
  local ver tree name folder src
  ver=$(version)
  tree=$root/build/octave-pkg-src/varnok
  tarball=$root/build/varnok-$ver.tar.gz
  rm -rf "$root/build/octave-pkg-src"
  mkdir -p "$tree/inst" "$tree/src/host/octave_native"
  cp octave/DESCRIPTION octave/NEWS octave/CITATION "$tree/"
  cp LICENSE "$tree/COPYING"
  cp octave/package/Makefile octave/package/build.sh "$tree/src/"
  cp host/varnok_host.h host/real_host_compat.h host/varnok_threads.h "$tree/src/host/"
  cp host/octave_native/*.cpp host/octave_native/*.h "$tree/src/host/octave_native/"
  if [ -d winapi ]; then
    mkdir -p "$tree/src/winapi"
    find winapi -maxdepth 1 -name '*.h' -exec cp {} "$tree/src/winapi/" \;
  fi
  : >"$tree/src/FUNCTIONS"
  local platform
  for platform in all windows; do
    local folders=("${folders[@]}")
    [ $platform = windows ] && folders=("${windows_folders[@]}")
    discover
    for name in "${names[@]}"; do
      eval "folder=\$dir_$name"
      local list=() lower src
      eval "list=(\"\${srcs_$name[@]}\")"
      # The Windows backends too: the package's build step takes each platform's own.
      lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
      for src in "$folder/$lower"*_win32.cpp "$folder"/common_*_win32.cpp; do
        [ -e "$src" ] && list+=("$src")
      done
      mkdir -p "$tree/src/$folder"
      cp "${list[@]}" "$tree/src/$folder/"
      find "$folder" -maxdepth 1 -name '*.h' -exec cp {} "$tree/src/$folder/" \;
      cp "$folder/$name.m" "$tree/inst/"
      echo "$name $platform ${list[*]}" >>"$tree/src/FUNCTIONS"
    done
  done
  local h
  for h in "${helpers[@]}"; do
    [ -f "$h" ] && cp "$h" "$tree/inst/"
  done
  # INDEX keeps the categories of octave/INDEX and lists only the functions in inst/.
  awk -v have=" $(cd "$tree/inst" && ls *.m | sed 's/\.m$//' | tr '\n' ' ')" '
    /^[^ ]/ && NR > 1 { category = $0; next }
    /^ / {
      line = ""
      for (i = 1; i <= NF; i++) if (index(have, " " $i " ")) line = line " " $i
      if (line != "") { if (category != "") print category; category = ""; print line }
      next
    }
    { print }' octave/INDEX >"$tree/INDEX"
  tar -C "$root/build/octave-pkg-src" -czf "$tarball" varnok || return 1
  echo "octave.sh: package $tarball"
}

# Installs the tarball into the private prefix $1 (emptied first). pkg install shows the build
# step's progress lines (standard error) as they come.
install_package() {
  rm -rf "$1"
  mkdir -p "$1"
  echo "octave.sh: pkg install of $(basename "$tarball") into ${1#"$root"/}"
  "${octave_cmd[@]}" --eval "$(private_pkg "$1") pkg('install', '-local', '$tarball');"
}

# Octave code that makes pkg use a private prefix and private package lists under $1.
private_pkg() {
  printf "pkg('prefix', '%s', '%s'); pkg('local_list', '%s'); pkg('global_list', '%s');" \
    "$1" "$1" "$1/local_packages" "$1/global_packages"
}

# Runs "test <name>" in a fresh Octave; prints "<label>: N passed, N failed" and adds to the counts.
passed=0
failed=0
run_tests() {
  local label=$1 name=$2 paths=$3 log=$root/build/octave-test/$1.log
  local work
  work=$(mktemp -d "$root/build/octave-test/work.XXXXXX")
  local code="$paths [n, nmax] = test('$name', 'quiet', stdout);"
  code+=" printf('varnok-test-result %d %d\n', n, nmax);"
  # Everything goes to the log; the progress lines of a package build also to the terminal.
  : >"$log"
  (cd "$work" && VARNOK_ROOT=$root VARNOK_TARBALL=${tarball:-} timeout 1800 "${octave_cmd[@]}" \
    --eval "$code") >>"$log" 2> >(tee -a "$log" | grep --line-buffered '^varnok: ' >&2)
  local rc=$? result n nmax
  wait $! 2>/dev/null
  rm -rf "$work"
  result=$(sed -n 's/^varnok-test-result //p' "$log" | tail -n 1)
  if [ -z "$result" ]; then
    tail -n 30 "$log"
    echo "$label: did not finish (Octave exit status $rc; see $log)"
    failed=$((failed + 1))
    return
  fi
  read -r n nmax <<<"$result"
  if [ "$nmax" -le 0 ]; then
    echo "$label: no tests found"
    failed=$((failed + 1))
    return
  fi
  if [ "$n" -lt "$nmax" ]; then
    grep -v '^varnok-test-result' "$log" | head -n 80
  fi
  echo "$label: $n passed, $((nmax - n)) failed"
  passed=$((passed + n))
  failed=$((failed + nmax - n))
}

# The suite's parts run side by side, one per CPU: "job <label> <command>..." starts the command in
# the background once a CPU is free, its standard output kept in build/octave-test/<label>.result
# with its counts; collect waits for all of them, then prints their outputs and adds up their
# counts in the order they started.
jobs_max=$(nproc)
job_labels=()
job() {
  local label=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
  job_labels+=("$label")
  (
    passed=0 failed=0
    "$@"
    echo "varnok-count $passed $failed"
  ) >"$root/build/octave-test/$label.result" &
  last_job=$!
}

collect() {
  wait
  local label r counts p f
  for label in "${job_labels[@]}"; do
    r=$root/build/octave-test/$label.result
    grep -v '^varnok-count ' "$r"
    counts=$(sed -n 's/^varnok-count //p' "$r" | tail -n 1)
    if [ -z "$counts" ]; then
      echo "$label: ended without a result"
      failed=$((failed + 1))
      continue
    fi
    read -r p f <<<"$counts"
    passed=$((passed + p))
    failed=$((failed + f))
  done
  job_labels=()
}

# The host layer's tests through a probe built for them alone, with mkoctfile's arguments after
# the label, the probe's folder and its file: as a MEX file (the Octave fallbacks) and over the
# native layer.
run_probe_tests() {
  local label=$1 probe=$2 file=$3
  shift 3
  mkdir -p "$probe"
  if CXXFLAGS="$flags" mkoctfile -I"$root/host" -o "$probe/$file" "$@" >"$probe/build.log" 2>&1; then
    cp octave/varnok_compat_probe.m "$probe/"
    run_tests "$label" varnok_compat_probe "addpath('$probe');"
  else
    cat "$probe/build.log"
    echo "$label: build failed"
    failed=$((failed + 1))
  fi
}

# The package installed into a private prefix, where pkg install compiles it, for the tests that
# run from it; build/octave-pkg-test/installed marks an install that succeeded.
installed_prefix=$root/build/octave-pkg-test
install_for_tests() {
  local log=$root/build/octave-test/install.log rc
  echo "installed: pkg install into build/octave-pkg-test/" >&2
  : >"$log"
  install_package "$installed_prefix" >>"$log" 2> >(tee -a "$log" | grep --line-buffered '^varnok: ' >&2)
  rc=$?
  wait $! 2>/dev/null
  if [ $rc -ne 0 ]; then
    tail -n 30 "$log"
    echo "installed: pkg install failed"
    failed=$((failed + 1))
    return
  fi
  touch "$installed_prefix/installed"
}

run_all_tests() {
  mkdir -p "$root/build/octave-test"
  tarball=
  build
  package
  local name h base install_job=
  for name in "${broken[@]}" "${native_broken[@]/%/ (native)}"; do
    echo "$name: build failed"
    failed=$((failed + 1))
  done
  # The longest parts first, so that the CPUs finish together.
  if [ -f "$tarball" ]; then
    job install install_for_tests
    install_job=$last_job
    job package run_tests package varnok_package_test "addpath('$root/octave');"
  else
    echo "package: not made"
    failed=$((failed + 1))
  fi
  job sweep run_sweep "$stage"
  job sweep-native run_sweep "$native_stage"
  for name in "${built[@]}"; do
    job "$name" run_tests "$name" "$name" "addpath('$stage');"
  done
  for name in "${native_built[@]}"; do
    job "$name-native" run_tests "$name-native" "$name" "addpath('$native_stage');"
  done
  for h in "${helpers[@]}"; do
    base=$(basename "$h" .m)
    [ -f "$stage/$base.m" ] && job "$base" run_tests "$base" "$base" "addpath('$stage');"
    [ -f "$native_stage/$base.m" ] && job "$base-native" run_tests "$base-native" "$base" "addpath('$native_stage');"
  done
  job host_fallbacks run_probe_tests host_fallbacks "$objdir/probe" varnok_compat_probe.mex --mex \
    octave/varnok_compat_probe.cpp
  job host_native run_probe_tests host_native "$objdir/native/probe" varnok_compat_probe.oct \
    -DVARNOK_OCTAVE_NATIVE -DVARNOK_OCT_NAME=varnok_compat_probe -I"$root/host/octave_native" \
    octave/varnok_compat_probe.cpp host/octave_native/entry.cpp "$objdir/native/native.o"
  # The golden table that the native and Windows suites check too.
  job golden run_tests golden golden_check "addpath('$stage'); addpath('$root/golden');"
  job golden-native run_tests golden-native golden_check "addpath('$native_stage'); addpath('$root/golden');"
  job varnok_build run_tests varnok_build varnok_build "addpath('$root');"
  # Every function's tests again, from the installed package.
  if [ -n "$install_job" ]; then
    wait "$install_job"
    if [ -f "$installed_prefix/installed" ]; then
      for name in "${built[@]}"; do
        job "$name-installed" run_tests "$name-installed" "$name" "$(private_pkg "$installed_prefix") pkg('load', 'varnok');"
      done
    fi
  fi
  collect
  echo "octave: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# The input sweep (octave/sweep/varnok_sweep.m) over every compiled function in folder $1, in an empty
# working folder and with a bounded address space, so that a huge request fails fast. A call that
# kills Octave is a failure; the sweep then starts again after it. One result per function:
# "sweep <Name>: passed", or its failed calls.
run_sweep() {
  local folder=$1 work log k=1 rc last tag num name what
  work=$(mktemp -d "$root/build/octave-test/sweep.XXXXXX")
  log=$work/log
  : >"$log"
  while :; do
    (cd "$work" && ulimit -v 8000000 && timeout 300 "${octave_cmd[@]}" \
      --eval "addpath('$folder'); addpath('$root/octave/sweep'); varnok_sweep('$folder', '$log', $k);") \
      >>"$root/build/octave-test/sweep-$(basename "$folder").log" 2>&1
    rc=$?
    grep -q '^end ' "$log" && break
    last=$(grep '^call ' "$log" | tail -n 1)
    read -r tag num name what <<<"$last"
    if [ -z "$last" ] || [ "$num" -lt "$k" ]; then
      echo "sweep: Octave stopped before the sweep could go on (exit status $rc)"
      failed=$((failed + 1))
      rm -rf "$work"
      return
    fi
    echo "fail $num $name $what: ended Octave (exit status $rc)" >>"$log"
    k=$((num + 1))
  done
  for name in $(cd "$folder" && ls -- *.mex *.oct 2>/dev/null | sed -E 's/\.(mex|oct)$//'); do
    if grep -qE "^fail [0-9]+ $name " "$log"; then
      grep -E "^fail [0-9]+ $name " "$log" | head -n 20
      echo "sweep $name in $(basename "$folder"): failed"
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
  echo "sweep of $(basename "$folder"): $(grep '^end ' "$log" | cut -d' ' -f2) calls"
  rm -rf "$work"
}

# A digest of the package's sources and of the Octave that builds them: the demo installs the
# package again only when it changes.
package_stamp() {
  {
    (cd "$root/build/octave-pkg-src" && find varnok -type f -print0 | sort -z | xargs -0 sha256sum)
    command -v mkoctfile
    mkoctfile --version 2>&1
  } | sha256sum | cut -d' ' -f1
}

# The tour runs on the package as pkg install builds it.
demo() {
  ensure_octave
  package || die "no package was made"
  local stamp
  stamp=$(package_stamp)
  if [ "$(cat "$pkgroot/varnok.stamp" 2>/dev/null)" = "$stamp" ]; then
    echo "octave.sh: the package in build/octave-pkg/ is up to date"
  else
    install_package "$pkgroot" || die "pkg install failed"
    echo "$stamp" >"$pkgroot/varnok.stamp"
  fi
  "${octave_cmd[@]}" --eval "$(private_pkg "$pkgroot") pkg('load', 'varnok'); \
    addpath('$root/octave', '-end'); demo_tour();" || exit 1
}

# The table shows what built (run_bench notes the functions left out); a function that did not
# build makes it fail afterwards.
bench() {
  build
  local ok=$?
  "${octave_cmd[@]}" --eval "addpath('$root/bench'); \
    run_bench('', {'mex', '$stage'; 'native', '$native_stage'});" || exit 1
  [ $ok -eq 0 ] || die "the table left out what did not build"
}

case ${1:-} in
build) build ;;
package) package ;;
test) run_all_tests ;;
sweep)
  mkdir -p "$root/build/octave-test"
  run_sweep "$(cd "${2:-$stage}" && pwd)"
  echo "sweep: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  ;;
demo) demo ;;
bench) bench ;;
*) die "usage: bash scripts/octave.sh build|test|package|demo|bench|sweep [folder]" ;;
esac
