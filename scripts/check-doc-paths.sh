#!/usr/bin/env bash
# Checks that every path of the source tree a page names exists, so that the
# map of the code stays true:  scripts/check-doc-paths.sh PAGE...
# A path is a word with a '/' or a source file's name (.cpp, .h, .md, .txt,
# .sh, .cmake), inside `code` on a line or anywhere in a ``` block. One with
# a '/' is found from the top of the tree, from src/ or from the page's own
# folder ("app/*": the folder app); a bare file name anywhere in the tree.
# Words with <placeholders>, options, URLs and build/ outputs are not paths.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail=0
candidates() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced { n = split($0, w, /[ \t(),;:]+/); for (i = 1; i <= n; i++) print FNR "\t" w[i]; next }
    {
      line = $0
      while (match(line, /`[^`]+`/)) {
        print FNR "\t" substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}
for page in "$@"; do
  dir=$(cd "$(dirname "$page")" && pwd)
  while IFS=$'\t' read -r line word; do
    word=${word%.}
    case $word in
      *'<'* | *'>'* | -* | *://* | build/* | build-* | /* | '' | *' '* | *'='* | *'$'*) continue ;;
    esac
    if [[ $word == */* ]]; then
      [[ $word =~ ^[A-Za-z0-9_.*/-]+$ ]] || continue
      path=${word%/\*}
      path=${path%/}
      found=
      for base in "$root" "$root/src" "$dir"; do
        if [[ $path == *'*'* ]]; then
          if compgen -G "$base/$path" >/dev/null; then found=1; break; fi
        elif [ -e "$base/$path" ]; then
          found=1
          break
        fi
      done
    elif [[ $word =~ ^[A-Za-z0-9_.-]+\.(cpp|h|md|txt|sh|cmake)$ ]]; then
      found=
      if [ -n "$(find "$root" -path "$root/build*" -prune -o -name "$word" -print -quit)" ]; then found=1; fi
    else
      continue
    fi
    if [ -z "$found" ]; then
      echo "$page:$line: names $word, which is not in the tree" >&2
      fail=1
    fi
  done < <(candidates "$page")
done
exit $fail
