#!/bin/sh
# A Linux library or program must run on every system that has at least the
# given glibc and libstdc++: no symbol it imports may need a newer version.
#   check_symbol_baseline.sh OBJDUMP FILE GLIBC_2.N GLIBCXX_3.4.N
set -eu
objdump=$1 file=$2 glibc=$3 glibcxx=$4
headers=$("$objdump" -p "$file")
if ! printf '%s\n' "$headers" | grep -q 'NEEDED'; then
  echo "PASS: $file is static: it needs no shared library at all"
  exit 0
fi
versions=$("$objdump" -T "$file" | grep -o -E '\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+\b' | LC_ALL=C sort -u)
status=0
for family in GLIBC GLIBCXX CXXABI; do
  newest=$(printf '%s\n' "$versions" | grep "^${family}_" | sort -V | tail -n 1)
  [ -n "$newest" ] || continue
  case $family in
    GLIBC) limit=$glibc ;;
    GLIBCXX) limit=$glibcxx ;;
    # The C++ ABI versions that came with GLIBCXX_3.4.19 (GCC 4.8).
    CXXABI) limit=CXXABI_1.3.7 ;;
  esac
  if [ "$(printf '%s\n%s\n' "$newest" "$limit" | sort -V | tail -n 1)" != "$limit" ]; then
    echo "FAIL: $file needs $newest, newer than $limit:"
    "$objdump" -T "$file" | grep -F "($newest)" || "$objdump" -T "$file" | grep -F "$newest"
    status=1
  else
    echo "$file: newest $newest (at most $limit)"
  fi
done
[ "$status" -eq 0 ] && echo "PASS: $file needs at most $glibc and $glibcxx"
exit "$status"
