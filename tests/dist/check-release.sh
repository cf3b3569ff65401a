#!/bin/sh
# Checks what scripts/dist made: the sums beside the archives and the
# package, then that both archives hold the same release folder,
# with its README, the guides, the example, its test and every example
# fleet; each os-arch folder's library, and the simulated one in its sim/,
# is for its architecture, exports exactly the nine native methods (and
# JNI_OnUnload) under that platform's names and imports nothing but the
# system's; the Linux ones need no newer glibc than the baseline; the DLLs and
# programs carry the version, the copyright and the licence; the licence and
# the notices are there; no shipped text names a path of the source tree;
# SHA256SUMS covers every file. Then the Debian
# package passes lintian, and installs (a JVM then loads the library with
# no library path given) and removes cleanly with dpkg (as root).
#   tests/dist/check-release.sh DIST_DIR VERSION
set -eu
dist=$(cd "$1" && pwd) version=$2
here=$(cd "$(dirname "$0")/.." && pwd)
name=hidups-$version
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The sums beside the archives and the package cover exactly those three.
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "the SHA256SUMS beside the archives does not match"
summed=$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')
[ "$summed" = "$name.tar.gz $name.zip $(cd "$dist" && ls hidups_"$version"-*_*.deb) " ] ||
  fail "the SHA256SUMS beside the archives lists: $summed"

mkdir "$scratch/tgz" "$scratch/zip"
(cd "$scratch/tgz" && cmake -E tar xzf "$dist/$name.tar.gz")
(cd "$scratch/zip" && cmake -E tar xf "$dist/$name.zip")
diff -r "$scratch/tgz" "$scratch/zip" >/dev/null || fail "the .tar.gz and the .zip differ"
release=$scratch/tgz/$name
[ -d "$release" ] || { echo "FAIL: no $name/ in the archive"; exit 1; }

# The folders, and the files every release has.
folders=$(cd "$release" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$folders" = "docs examples java licenses linux-aarch64 linux-arm linux-x86-64 udev win32-x86 win32-x86-64 " ] ||
  fail "folders are: $folders"
for file in README.md CHANGELOG.md java/monitor1/WindowsUSB.java examples/java/UpsStatusMonitor.java \
  examples/java/UpsStatusMonitorTest.java udev/70-hidups.rules \
  docs/host-guide.md docs/simulation.md docs/cli.md SHA256SUMS \
  LICENSE NOTICES.md licenses/GPL-3 licenses/LGPL-2.1; do
  [ -f "$release/$file" ] || fail "no $file"
done
# The licence is the project's, MIT, and names its holder.
copyright=$(grep -m1 '^Copyright .* the hidups authors$' "$here/../LICENSE" || true)
[ -n "$copyright" ] || fail "LICENSE names no copyright holder"
head -1 "$here/../LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"
cmp -s "$here/../LICENSE" "$release/LICENSE" || fail "the release's LICENSE is not the project's"
# Every example fleet, for the example and for a host's own tests.
for fleet in "$here"/../examples/fleets/*.fleet; do
  [ -f "$release/examples/fleets/${fleet##*/}" ] || fail "no examples/fleets/${fleet##*/}"
done
# The shipped texts speak of the release's folders only: no path of the
# source tree (its build folders, scripts, tests, CMake files, packaging,
# sources, benchmarks, tools, fuzz targets) and no cmake command.
source_paths='(^|[^[:alnum:]_./-])(build|scripts|tests|packaging|src|bench|tools|fuzz)/|(^|[^[:alnum:]_-])cmake([^[:alnum:]_-]|$)'
named=$(cd "$release" && grep -rInE "$source_paths" . || true)
[ -z "$named" ] || fail "shipped texts name the source tree:
$named"
# The changelog's latest entry is this release.
sed -n 's/^## \([^ ]*\).*/\1/p' "$release/CHANGELOG.md" | head -1 | grep -qx "$version" ||
  fail "CHANGELOG.md's latest entry is not $version"
# The README gives the address for problems that hidupsctl --version prints.
reports=$("$release/linux-x86-64/sim/hidupsctl-sim" --version | sed -n 's/^report a problem: //p')
[ -n "$reports" ] || fail "hidupsctl-sim --version names no address for problems"
grep -qF "Report a problem at $reports " "$release/README.md" || fail "the README does not name $reports"
# The examples of the README and the simulator's guide written as
# "    $ COMMAND", each followed by its output, are run from the release's
# folder and must print just that.
awk -v out="$scratch/readme-example" '
  /^    \$ / { n++; file = out "." n; print substr($0, 7) > (file ".sh"); printf "" > (file ".expected"); open = 1; blank = 0; next }
  open && /^    / { for (; blank > 0; blank--) print "" >> (file ".expected"); print substr($0, 5) >> (file ".expected"); next }
  open && /^$/ { blank++; next }
  { open = 0 }' "$release/README.md" "$release/docs/simulation.md"
for script in "$scratch"/readme-example.*.sh; do
  [ -f "$script" ] || { fail "the README and docs/simulation.md have no examples to run"; break; }
  (cd "$release" && sh "$script") >"${script%.sh}.got" 2>&1
  cmp -s "${script%.sh}.expected" "${script%.sh}.got" ||
    fail "the example '$(cat "$script")' printed: $(cat "${script%.sh}.got")"
done
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
listed=$(wc -l <"$release/SHA256SUMS")
present=$(cd "$release" && find . -type f ! -name SHA256SUMS | wc -l)
[ "$listed" -eq "$present" ] || fail "SHA256SUMS lists $listed files of $present"

# The Linux folders: folder, the architecture objdump names, binutils' prefix.
# Each has the native library and hidupsctl, and in sim/ the simulated ones.
while read -r folder arch prefix; do
  for file in libhidups.so hidupsctl sim/libhidups.so sim/hidupsctl-sim; do
    path=$release/$folder/$file
    [ -f "$path" ] || { fail "no $folder/$file"; continue; }
    shown=$("${prefix}objdump" -f "$path" | sed -n 's/^architecture: \([^,]*\),.*/\1/p')
    [ "$shown" = "$arch" ] || fail "$folder/$file is for $shown, not $arch"
    "$here/exports/check_symbol_baseline.sh" "${prefix}objdump" "$path" GLIBC_2.17 GLIBCXX_3.4.19 ||
      fail "$folder/$file needs a newer glibc"
  done
  for lib in libhidups.so sim/libhidups.so; do
    path=$release/$folder/$lib
    [ -f "$path" ] || continue
    "$here/exports/check_posix_exports.sh" "$path" "${prefix}nm" || fail "$folder/$lib exports"
    # The system's own libraries only: the C library, its loader and the GCC runtime.
    foreign=$("${prefix}objdump" -p "$path" | awk '/NEEDED/ {print $2}' |
      grep -v -E '^(libc\.so\.6|libgcc_s\.so\.1|ld-linux-(x86-64\.so\.2|aarch64\.so\.1|armhf\.so\.3))$' || true)
    [ -z "$foreign" ] || fail "$folder/$lib needs $foreign"
    # Its own line says which library it is: the simulated one says so.
    ident=$(strings "$path" | grep -m1 "^hidups $version: " || true)
    case $lib/$ident in
      sim/*/*simulated*) ;;
      libhidups.so/?*simulated*) fail "$folder/$lib says it is simulated: $ident" ;;
      libhidups.so/?*) ;;
      *) fail "$folder/$lib does not say which library it is (its line 'hidups $version: ...' is '$ident')" ;;
    esac
  done
done <<LINUX
linux-x86-64 i386:x86-64 x86_64-linux-gnu-
linux-aarch64 aarch64 aarch64-linux-gnu-
linux-arm armv7 arm-linux-gnueabihf-
LINUX

# The Windows folders: the PE tables at the JVM's width, and the version
# resource, of the DLL and of the simulated one in sim/, beside which each
# has its hidupsctl.
while read -r folder bits prefix; do
  for platform in native sim; do
    place=$folder tool=hidupsctl
    if [ "$platform" = sim ]; then place=$folder/sim tool=hidupsctl-sim; fi
    [ -f "$release/$place/$tool.exe" ] || fail "no $place/$tool.exe"
    dll=$release/$place/hidups.dll
    [ -f "$dll" ] || { fail "no $place/hidups.dll"; continue; }
    cmake -DOBJDUMP="${prefix}objdump" -DDLL="$dll" -DBITS="$bits" -DPLATFORM="$platform" \
      -P "$here/windows/check_pe_tables.cmake" || fail "$place/hidups.dll PE tables"
    # The version, the copyright and the licence; the simulated files say so.
    simulated=""
    if [ "$platform" = sim ]; then simulated="$dll;$release/$place/$tool.exe"; fi
    cmake -DSTRINGS="${prefix}strings" "-DFILES=$dll;$release/$place/$tool.exe" "-DSIMULATED=$simulated" \
      -DVERSION="$version" "-DCOPYRIGHT=$copyright" "-DAUTHORS=the hidups authors" \
      -P "$here/windows/check_version_resource.cmake" || fail "$place: version resources"
  done
done <<WINDOWS
win32-x86 32 i686-w64-mingw32-
win32-x86-64 64 x86_64-w64-mingw32-
WINDOWS

# The Debian package: its files in Debian's folders, its version (the
# release's, with the package's revision) and what lintian says of it.
deb=$(ls "$dist"/hidups_"$version"-*_*.deb)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||')
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
jni_dir=/usr/lib/$multiarch/jni sim_dir=/usr/lib/$multiarch/hidups/sim
for file in $jni_dir/libhidups.so $sim_dir/libhidups.so /usr/bin/hidupsctl /usr/bin/hidupsctl-sim \
  /usr/lib/udev/rules.d/70-hidups.rules /usr/share/doc/hidups/host-guide.md /usr/share/doc/hidups/copyright \
  /usr/share/doc/hidups/changelog.Debian.gz /usr/share/lintian/overrides/hidups; do
  printf '%s\n' "$files" | grep -qx "$file" || fail "the package has no $file"
done
# Its guides keep to installed files, as the release's do.
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
named=$(cd "$scratch/deb/usr/share/doc/hidups" && grep -rInE "$source_paths" --include='*.md' . || true)
[ -z "$named" ] || fail "the package's guides name the source tree:
$named"
# Its copyright file: the package's own files under Expat, the MIT licence, by LICENSE's holder.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/hidups/copyright >"$scratch/copyright"
awk '/^Files: \*$/ {p = 1; next} p && /^$/ {exit} p' "$scratch/copyright" >"$scratch/copyright.main"
grep -qx "Copyright: ${copyright#Copyright (c) }" "$scratch/copyright.main" &&
  grep -qx 'License: Expat' "$scratch/copyright.main" ||
  fail "the package's copyright does not give its files under Expat by ${copyright#Copyright (c) }"
grep -qx 'License: Expat' "$scratch/copyright" && grep -q 'Permission is hereby granted, free of charge' "$scratch/copyright" ||
  fail "the package's copyright has no Expat licence text"
package_version=$(dpkg-deb -f "$deb" Version)
case $package_version in
  "$version"-*) ;;
  *) fail "the package's version $package_version is not $version's" ;;
esac
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/hidups/changelog.Debian.gz | gzip -dc | head -1 |
  grep -q "^hidups ($package_version) " || fail "the changelog's latest entry is not $package_version"
# Every warning that stays has an override in the package, with its reason.
if ! command -v lintian >/dev/null; then
  fail "no lintian (apt-get install lintian)"
elif ! said=$(lintian --fail-on error,warning "$deb" 2>&1); then
  printf '%s\n' "$said"
  fail "lintian: errors or warnings on $(basename "$deb")"
fi

# A host's JVM, with no library path given, loads the installed library:
# the class calls a native method, which needs it bound (one that reaches
# no unit; with "scan", a scan).
mkdir "$scratch/host"
cat >"$scratch/host/LoadCheck.java" <<'JAVA'
import monitor1.WindowsUSB;

public final class LoadCheck {
    public static void main(String[] args) {
        boolean scan = args.length > 0 && args[0].equals("scan");
        System.out.println(scan ? "units " + WindowsUSB.findAllUSB().size() : "vendor " + WindowsUSB.getVendorIdByIndex(0));
        WindowsUSB.freeList();
    }
}
JAVA
javac=javac java=java
if [ -n "${JAVA_HOME:-}" ]; then javac=$JAVA_HOME/bin/javac java=$JAVA_HOME/bin/java; fi
host_java() {
  env -u JAVA_TOOL_OPTIONS -u _JAVA_OPTIONS -u JDK_JAVA_OPTIONS -u LD_LIBRARY_PATH "$java" -cp "$scratch/host" "$@"
}

# dpkg has no lock timeout of its own: another install may hold the lock a while.
dpkg_waiting() {
  tries=0
  while ! dpkg "$@" >"$scratch/dpkg.log" 2>&1; do
    if ! grep -q "lock" "$scratch/dpkg.log" || [ "$tries" -ge 300 ]; then
      cat "$scratch/dpkg.log"
      return 1
    fi
    tries=$((tries + 1))
    sleep 2
  done
}
if [ "$(dpkg-query -W -f='${Status}' hidups 2>/dev/null || true)" = "install ok installed" ]; then
  echo "SKIP: dpkg -i / -r: a hidups package is installed here already"
elif [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: dpkg -i / -r need root"
else
  if dpkg_waiting -i "$deb"; then
    for file in $files; do
      [ -e "$file" ] || fail "dpkg -i did not install $file"
    done
    /usr/bin/hidupsctl-sim --simulate "$here/cli/cli.fleet" list >/dev/null || fail "the installed hidupsctl-sim fails"
    "$javac" -d "$scratch/host" /usr/share/hidups/java/monitor1/WindowsUSB.java "$scratch/host/LoadCheck.java" ||
      fail "the installed WindowsUSB.java does not compile"
    loaded=$(host_java LoadCheck 2>&1 || true)
    [ "$loaded" = "vendor 0" ] || fail "a JVM without -Djava.library.path does not load $jni_dir/libhidups.so: $loaded"
    # The simulated library, by its folder, on a fleet of known units.
    units=$(HIDUPS_SIMULATION=$here/cli/cli.fleet host_java -Djava.library.path="$sim_dir" LoadCheck scan 2>&1 || true)
    # cli.fleet's three UPS units (its fourth interface is a mouse).
    [ "$units" = "units 3" ] ||
      fail "the installed simulated library on cli.fleet gives: $units"
    dpkg_waiting -r hidups || fail "dpkg -r hidups"
    for file in $files; do
      [ ! -e "$file" ] || fail "dpkg -r left $file"
    done
    [ ! -d /usr/share/hidups ] || fail "dpkg -r left /usr/share/hidups"
    [ "$(dpkg-query -W -f='${Status}' hidups 2>/dev/null || true)" != "install ok installed" ] ||
      fail "hidups is still installed"
    # The postrm dpkg keeps for a purge goes too, so no trace is left.
    dpkg_waiting -P hidups || fail "dpkg -P hidups"
  else
    fail "dpkg -i $deb"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "check-release: $failures failure(s)"
  exit 1
fi
echo "PASS: $name archives and package"
