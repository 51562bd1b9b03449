#!/usr/bin/env bash
# Checks that the record manager's engine names no storage outside where it
# opens and creates a file, as recmgr/docs/storage.md says:
#   scripts/check-engine-storage.sh
# The storages are the files recmgr/src/<name>_storage.cpp. In the engine's
# files (recmgr/src/engine_*), code outside comments names none of them: no
# include of a <name>_ header, no identifier with <Name> in it (Sqlite, Server)
# but a member of the storage interface (after . or ->), no text literal with
# <name> in it. Allowed: engine_operations.cpp's includes and its functions
# DoOpen, DoOpenFiles, DoCreate, AbandonStoragesInChild, TidyStorages and
# ReleaseStoragesForReset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/recmgr/src
names=()
for f in "$src"/*_storage.cpp; do
  n=$(basename "$f" _storage.cpp)
  names+=("$n")
done
if [ ${#names[@]} -lt 2 ]; then
  echo "check-engine-storage: found storages '${names[*]}' in $src; expected the SQLite and server ones" >&2
  exit 2
fi
lower=$(IFS='|'; echo "${names[*]}")
upper=
for n in "${names[@]}"; do upper+="${upper:+|}${n^}"; done
[[ " ${names[*]} " == *" sqlite "* ]] && upper+="|SQLite"
fail=0
for file in "$src"/engine_*.cpp "$src"/engine_*.h; do
  base=$(basename "$file")
  while IFS= read -r hit; do
    echo "$base:$hit" >&2
    fail=1
  done < <(awk -v lower="$lower" -v upper="$upper" -v opens="$([ "$base" = engine_operations.cpp ] && echo 1)" '
    # Strips comments: // to the end of the line, /* ... */ on one line.
    {
      line = $0
      gsub(/\/\*.*\*\//, "", line)
      sub(/\/\/.*/, "", line)
    }
    opens && !allowed && line ~ /^[A-Za-z].*[^A-Za-z_](DoOpen|DoOpenFiles|DoCreate|AbandonStoragesInChild|TidyStorages|ReleaseStoragesForReset)\(/ && line !~ /;[ \t]*$/ {
      allowed = 1
      if (line ~ /}[ \t]*$/) { allowed = 0 }
      next
    }
    allowed { if (line ~ /^}/) allowed = 0; next }
    opens && line ~ /^#include/ { next }
    {
      why = ""
      if (line ~ ("^#include \"(" lower ")_")) why = "includes a storage header"
      else if (match(line, "\"[^\"]*(" lower ")[^\"]*\"")) why = "a literal names a storage: " substr(line, RSTART, RLENGTH)
      else {
        rest = line
        while (match(rest, "[A-Za-z_][A-Za-z0-9_]*(" upper ")[A-Za-z0-9_]*")) {
          before = RSTART > 1 ? substr(rest, RSTART - 1, 1) : ""
          before2 = RSTART > 2 ? substr(rest, RSTART - 2, 2) : ""
          word = substr(rest, RSTART, RLENGTH)
          if (before != "." && before2 != "->") { why = "names " word; break }
          rest = substr(rest, RSTART + RLENGTH)
        }
        if (why == "" && match(line, "(^|[^A-Za-z0-9_.>])(" upper ")[A-Za-z0-9_]*")) why = "names " substr(line, RSTART, RLENGTH)
      }
      if (why != "") print FNR ": " why
    }' "$file")
done
if [ $fail -ne 0 ]; then
  echo "the engine names a storage outside DoOpen, DoOpenFiles, DoCreate and the process-wide storage calls (recmgr/docs/storage.md)" >&2
fi
exit $fail
