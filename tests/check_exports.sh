#!/usr/bin/env bash
# The shared library exports exactly the module's 38 functions and nothing else of its own.
set -euo pipefail
lib=$1
defined=$(nm -D --defined-only --without-symbol-versions "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
zkel=$(grep -c '^Zkel' <<<"$defined" || true)
other=$(grep -v '^Zkel' <<<"$defined" | grep -v '^_init$\|^_fini$\|^_edata$\|^_end$\|^__bss_start$' || true)
expected="ZkelAlloc ZkelAllocResult ZkelControlDouble ZkelControlInt64 ZkelDefineDouble ZkelDefineFromFileA
ZkelDefineFromFileW ZkelDefineInt64 ZkelDraw ZkelFind ZkelFree ZkelGetResult ZkelGetResultOutputUnits ZkelInquire
ZkelMask ZkelPreprocess ZkelRestoreA ZkelRestoreW ZkelSaveA ZkelSaveW ZkelStreamA ZkelStreamW ZkelUnpackInquire
ZkelAllocUnpack ZkelAllocResultUnpack ZkelDefineUnpack ZkelControlUnpack ZkelPreprocessUnpack ZkelDrawUnpack
ZkelFindUnpack ZkelGetResultUnpack ZkelFreeUnpack ZkelInquireUnpack ZkelSaveUnpack ZkelRestoreUnpack ZkelMaskUnpack
ZkelDefineFromFileUnpack ZkelStreamUnpack"
want=$(tr ' ' '\n' <<<"$expected" | tr -s '\n' | sort)
got=$(grep '^Zkel' <<<"$defined" || true)
if [[ "$want" != "$got" ]]; then
  echo "exported Zkel functions differ from the public interface:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
if [[ -n "$other" ]]; then
  echo "the library exports more than its functions:"
  echo "$other"
  exit 1
fi
echo "$zkel Zkel functions exported"
