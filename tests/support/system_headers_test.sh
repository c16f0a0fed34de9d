#!/usr/bin/env bash
# Fails when a file of the class's library outside the file layer's platform folders
# (document/src/file/posix/ and win32/) includes a header of the operating system, or one of those
# folders' own headers: the standard C++ headers, which have no ".h", are all the rest may use,
# beside the compiler's own SSE2 and AVX2 intrinsics and its cpuid. The platforms stay behind the file layer's one
# header.
set -euo pipefail
document=$1
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*\.h>' "$document" \
  --include='*.cpp' --include='*.hpp' |
  grep -vE '^[^:]*/src/file/(posix|win32)/' | grep -vE '<((emm|imm)intrin|cpuid)\.h>' || true)
leaks=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"file/(posix|win32)/' "$document" \
  --include='*.cpp' --include='*.hpp' | grep -vE '^[^:]*/src/file/(posix|win32)/' || true)
if [ -n "$found$leaks" ]; then
  printf '%s\n' "$found" "$leaks" | sed '/^$/d'
  echo "system headers outside the file layer's platform folders (above)" >&2
  exit 1
fi
echo "no system header outside the file layer's platform folders"
