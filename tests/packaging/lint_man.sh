#!/bin/sh
# Fails on anything mandoc's lint (warnings and worse) or groff -wall says
# about the manual pages given.
# Usage: lint_man.sh PAGE...
set -u
status=0
for page in "$@"; do
  mandoc -T lint -W warning "$page" || status=1
  out=$(groff -man -wall -z -T utf8 "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$out"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# pages clean"
exit $status
