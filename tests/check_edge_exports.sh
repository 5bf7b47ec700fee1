#!/usr/bin/env bash
# The edge library's shared object exports the calls of namespace zor::edge and nothing else: not
# its internals, not its copy of the module's edge objects, not the module's allocation operators.
set -euo pipefail
lib=$1
heads=$(nm -D --defined-only --without-symbol-versions "$lib" | awk '$2 ~ /^[TDBRVWu]$/ {print $3}' | c++filt | sed 's/(.*//')
other=$(grep -Ev '^(_init|_fini|_edata|_end|__bss_start)$' <<<"$heads" | grep -Ev '^zor::edge::[^ ]*$' || true)
if [[ -n "$other" ]]; then
  echo "the edge library exports more than its interface:"
  echo "$other"
  exit 1
fi
if nm -D --defined-only "$lib" | c++filt | grep -q 'operator new'; then
  echo "the edge library defines the allocation operators"
  exit 1
fi
echo "$(grep -c '^zor::edge::' <<<"$heads") calls exported"
