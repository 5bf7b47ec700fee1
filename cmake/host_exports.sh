#!/usr/bin/env bash
# Writes the version script of libzor.so from the host's objects: the C interface (Zor...) and
# the functions and constants of namespace zor by name, each listed exactly; everything else is
# local: the internals (zor::detail), the test hooks (zor::testing) and every template instance,
# the standard library's among them (their names carry a return type before the function).
# Usage: host_exports.sh OUTPUT OBJECT...
set -euo pipefail
out=$1
shift
mangled=$(nm --defined-only --extern-only "$@" | awk 'NF == 3 && $2 ~ /^[TDBRVWu]$/ {print $3}' | sort -u)
{
  echo "ZOR_0 {"
  echo "  global:"
  paste <(echo "$mangled") <(c++filt <<<"$mangled") | awk -F'\t' '
    {
      name = $2
      head = name
      paren = index(head, "(")
      if (paren > 0) head = substr(head, 1, paren - 1)
      if (head ~ /^Zor[A-Z][A-Za-z0-9]*$/ ||
          (head ~ /^zor::/ && head !~ / / && head !~ /^zor::(detail|testing)::/))
        print "    " $1 ";"
    }'
  echo "  local:"
  echo "    *;"
  echo "};"
} >"$out.tmp"
# Only a changed list relinks the library.
if cmp -s "$out.tmp" "$out"; then rm -f "$out.tmp"; else mv "$out.tmp" "$out"; fi
