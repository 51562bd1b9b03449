#!/bin/sh
# Checks that a shared library's dynamic symbol table defines RecordManagerCall
# and nothing else (the version node's own name aside).
# Usage: check_exports.sh LIBRARY
set -eu
lib=$1
# Defined dynamic symbols; the absolute symbol that names a version node
# (type A) is not code.
defined=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort -u)
if [ "$defined" != "RecordManagerCall" ]; then
  echo "$lib exports more than RecordManagerCall:" >&2
  echo "$defined" >&2
  exit 1
fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != "librecmgr.so.1" ]; then
  echo "$lib has soname '$soname', not librecmgr.so.1" >&2
  exit 1
fi
echo "$lib: soname $soname, exports RecordManagerCall alone"
