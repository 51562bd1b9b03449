#!/usr/bin/env bash
# Checks that every path of the source tree a page names exists, so that the
# map of the code stays true:  scripts/check-doc-paths.sh PAGE...
# A path is a word with a '/' or a source file's name (.cpp, .h, .md, .txt,
# .sh, .cmake), inside `code` on a line or anywhere in a ``` block. One with
# a '/' is found from the top of the tree, from src/ or from the page's own
# folder ("app/*": the folder app); a bare file name anywhere in the tree.
# Words with <placeholders>, options, URLs and build/ outputs are not paths.
#
# With --comments, the same for the comments of the tracked sources (// and
# /* in .c, .cpp and .h; # in .sh, .cmake and CMakeLists.txt): every word
# there that is a file name of the tree's kinds (.cpp, .c, .h, .sh, .cmake,
# .md, CMakeLists.txt) names a file that exists. Not names of the tree: a
# word in <angle brackets> (a system header), one with a * or a $, one under
# /, build/ or ~.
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
# The name of every file of the tree, build outputs aside.
declare -A tree_names=()
while IFS= read -r -d '' name; do tree_names[$name]=1; done < <(
  find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o -type f -printf '%f\0')

# Whether `word`, read in a file of the folder `dir`, names something that
# exists; prints the complaint when it does not. "skip": not a path at all.
check_word() {
  local word=$1 dir=$2 path base found=
  case $word in
    *'<'* | *'>'* | -* | *://* | build/* | build-* | /* | '~'* | '' | *' '* | *'='* | *'$'*) return 0 ;;
  esac
  if [[ $word == */* ]]; then
    [[ $word =~ ^[A-Za-z0-9_.*/-]+$ ]] || return 0
    path=${word%/\*}
    path=${path%/}
    for base in "$root" "$root/src" "$dir"; do
      if [[ $path == *'*'* ]]; then
        if compgen -G "$base/$path" >/dev/null; then found=1; break; fi
      elif [ -e "$base/$path" ]; then
        found=1
        break
      fi
    done
  elif [[ $word =~ ^[A-Za-z0-9_.-]+\.(cpp|h|md|txt|sh|cmake)$ ]]; then
    [ -n "${tree_names[$word]:-}" ] && found=1
  else
    return 0
  fi
  [ -n "$found" ]
}

# The file names in the comments of one source, a line and a word a line.
comment_candidates() {
  case $1 in
    *.c | *.cpp | *.h) awk '
      {
        text = ""
        line = $0
        if (inblock) {
          if (match(line, /\*\//)) { text = substr(line, 1, RSTART); line = substr(line, RSTART + 2); inblock = 0 }
          else { text = line; line = "" }
        }
        if (match(line, /(^|[ \t;{}),])\/\//)) text = text " " substr(line, RSTART)
        else if (match(line, /\/\*/)) {
          rest = substr(line, RSTART + 2)
          if (match(rest, /\*\//)) text = text " " substr(rest, 1, RSTART - 1)
          else { text = text " " rest; inblock = 1 }
        }
        n = split(text, w, /[ \t(),;:`'"'"'"]+/)
        for (i = 1; i <= n; i++) print FNR "\t" w[i]
      }' "$1" ;;
    *) awk '
      /^#!/ { next }
      match($0, /(^|[ \t])#/) {
        n = split(substr($0, RSTART), w, /[ \t(),;:`'"'"'"]+/)
        for (i = 1; i <= n; i++) print FNR "\t" w[i]
      }' "$1" ;;
  esac
}

if [ "${1:-}" = --comments ]; then
  cd "$root"
  while IFS= read -r -d '' source; do
    dir=$(cd "$(dirname "$source")" && pwd)
    while IFS=$'\t' read -r line word; do
      word=${word%.}
      word=${word%,}
      [[ $word =~ (^|/)([A-Za-z0-9_.-]+\.(cpp|c|h|sh|cmake|md)|CMakeLists\.txt)$ ]] || continue
      [[ $word == *'*'* ]] && continue
      if ! check_word "$word" "$dir"; then
        echo "$source:$line: names $word, which is not in the tree" >&2
        fail=1
      fi
    done < <(comment_candidates "$source")
  done < <(if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z '*.c' '*.cpp' '*.h' '*.sh' '*.cmake' '*CMakeLists.txt'
  else
    find . \( -path './build*' -o -path ./.git \) -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \
      -o -name '*.sh' -o -name '*.cmake' -o -name CMakeLists.txt \) -printf '%P\0'
  fi)
  exit $fail
fi

for page in "$@"; do
  dir=$(cd "$(dirname "$page")" && pwd)
  while IFS=$'\t' read -r line word; do
    word=${word%.}
    if ! check_word "$word" "$dir"; then
      echo "$page:$line: names $word, which is not in the tree" >&2
      fail=1
    fi
  done < <(candidates "$page")
done
exit $fail
