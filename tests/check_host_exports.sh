#!/usr/bin/env bash
# The host stand-in's shared library exports its C interface (every function of zor/zor.h) and
# the C++ API of namespace zor that the module calls: no internals (zor::detail), no test hooks
# (zor::testing), no standard-library instance.
set -euo pipefail
lib=$1
header=$2
defined=$(nm -D --defined-only --without-symbol-versions "$lib" | awk '$2 ~ /^[TDBRVWu]$/ {print $3}' | sort)
demangled=$(c++filt <<<"$defined")
declared=$(grep -o '\bZor[A-Za-z]*(' "$header" | tr -d '(' | sort -u)
missing=$(comm -23 <(echo "$declared") <(grep '^Zor' <<<"$defined" | sort -u) || true)
if [[ -n "$missing" ]]; then
  echo "functions of the C interface not exported:"
  echo "$missing"
  exit 1
fi
ignored='^(_init|_fini|_edata|_end|__bss_start)$'
# A function's name is what comes before its parameters; a template instance's carries its return
# type before it (e.g. "zor::RecordedCall* std::__do_uninit_copy<...>").
heads=$(sed 's/(.*//' <<<"$demangled")
other=$(grep -Ev "$ignored" <<<"$heads" | grep -Ev '^Zor[A-Z][A-Za-z0-9]*$' | grep -Ev '^zor::[^ ]*$' || true)
inner=$(grep -E '^zor::(detail|testing)::' <<<"$heads" || true)
if [[ -n "$other$inner" ]]; then
  echo "the library exports more than its interface:"
  printf '%s\n' "$other" "$inner" | grep -v '^$'
  exit 1
fi
echo "$(grep -c '^Zor' <<<"$defined") C functions and $(grep -c '^zor::' <<<"$heads") C++ symbols exported"
