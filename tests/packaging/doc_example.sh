#!/bin/sh
# Takes the command blocks that the documents mark as examples out of them, so
# that the package test runs them as they are written.
#
# A block is marked by a comment on the line before it, invisible to a reader:
#   Markdown:      <!-- example NAME -->   then a fenced or an indented block
#                  (the mark indented as the list item that holds the block)
#   manual page:   .\" example NAME        then .EX ... .EE (roff escapes undone)
#
# Usage: doc_example.sh FILE NAME      prints the block NAME
#        doc_example.sh --list FILE    prints the names marked in FILE
#        doc_example.sh --unmarked FILE SECTION
#                                      prints the first line of every block of
#                                      SECTION (a Markdown heading's text or a
#                                      manual page's .SH name) that has no mark;
#                                      fails when there is one
set -eu

extract() {
  case $4 in
    *.[0-9]) man=1 ;;
    *) man=0 ;;
  esac
  awk -v want="$2" -v mode="$1" -v section="${3:-}" -v man="$man" '
    function roff_text(s) {
      gsub(/\\-/, "-", s); gsub(/\\\(aq/, "\047", s); gsub(/\\\(dq/, "\"", s)
      gsub(/\\\(ti/, "~", s); gsub(/\\\(ha/, "^", s); gsub(/\\\(ga/, "`", s)
      gsub(/\\&/, "", s); gsub(/\\e/, "\\", s)
      return s
    }
    # Which section a line is in.
    !man && /^#+ / { heading = $0; sub(/^#+ /, "", heading) }
    man && /^\.SH / { heading = $0; sub(/^\.SH /, "", heading); gsub(/"/, "", heading) }
    {
      line = $0
      if (state == "fence") {
        if (line ~ /^```/) { state = ""; finish() } else take(line)
        next
      }
      if (state == "indent") {
        if (line ~ /^    / || line ~ /^[ \t]*$/) { pending = pending line "\n"; next }
        state = ""; finish()
      }
      if (state == "ex") {
        if (line ~ /^\.EE/) { state = ""; finish() } else take(roff_text(line))
        next
      }
      if (!man && match(line, /^[ \t]*<!-- example [^ ]+ -->$/)) { name = line; sub(/^[ \t]*<!-- example /, "", name); sub(/ -->$/, "", name); marked = name; next }
      if (man && line ~ /^\.\\" example [^ ]+$/) { name = line; sub(/^\.\\" example /, "", name); marked = name; next }
      if (!man && line ~ /^```/) { start(); state = "fence"; next }
      if (!man && line ~ /^    / && prev ~ /^[ \t]*$/) { start(); state = "indent"; pending = line "\n"; next }
      if (man && line ~ /^\.EX/) { start(); state = "ex"; next }
      if (line !~ /^[ \t]*$/) marked = ""
      prev = line
    }
    END { if (state == "indent") { state = ""; finish() } if (mode == "unmarked") exit(bad) }
    function start() { current = marked; marked = ""; body = ""; first = ""; within = heading }
    function take(l) { body = body l "\n"; if (first == "") first = l }
    function finish() {
      if (pending != "") {
        # An indented block: its trailing blank lines belong to the text after it.
        # Its common indentation goes (four spaces, more in a list item).
        sub(/\n([ \t]*\n)*$/, "\n", pending)
        n = split(pending, ls, "\n")
        indent = -1
        for (i = 1; i < n; i++) {
          if (ls[i] ~ /^[ \t]*$/) continue
          match(ls[i], /^ */)
          if (indent < 0 || RLENGTH < indent) indent = RLENGTH
        }
        for (i = 1; i < n; i++) { l = ls[i]; l = substr(l, indent + 1); take(l) }
        pending = ""
      }
      if (mode == "list" && current != "") print current
      if (mode == "block" && current == want) { printf "%s", body; found = 1 }
      if (mode == "unmarked" && current == "" && within == section) { print "unmarked block: " first; bad = 1 }
      prev = ""
    }
  ' "$4"
}

case ${1:-} in
  --list) extract list "" "" "$2" ;;
  --unmarked) extract unmarked "" "$3" "$2" ;;
  "") echo "usage: doc_example.sh FILE NAME | --list FILE | --unmarked FILE SECTION" >&2; exit 2 ;;
  *)
    out=$(extract block "$2" "" "$1"; echo .)
    out=${out%.}
    [ -n "$out" ] || { echo "doc_example.sh: no example $2 in $1" >&2; exit 1; }
    printf '%s' "$out"
    ;;
esac
