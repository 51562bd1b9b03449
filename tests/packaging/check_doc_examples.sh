#!/bin/sh
# Every command block of the sections whose examples the package test runs
# (scripts/test-package.sh), or the failover recipe's test
# (tests/e2e/failover_recipe.sh, its examples named failover-...), carries an
# example mark, so that none is left out of the run, and every mark names a
# block that can be taken out.
# Usage: check_doc_examples.sh SOURCE_DIR
set -u
cd "$1"
take=tests/packaging/doc_example.sh
status=0
check() {
  doc=$1 section=$2
  if ! out=$(sh "$take" --unmarked "$doc" "$section"); then
    echo "$out" | sed "s|^|$doc ($section): |"
    status=1
  fi
  for name in $(sh "$take" --list "$doc"); do
    sh "$take" "$doc" "$name" >/dev/null || status=1
  done
}
check README.md Installing
check packaging/man/recinqry.1 EXAMPLES
check packaging/man/rmutil.1 EXAMPLES
check packaging/man/recmgr.3 EXAMPLES
check recmgr/docs/server.md "Moving an installation's files to the server and back"
check recmgr/docs/server.md "The machines and their roles"
check recmgr/docs/server.md "Bringing a failed host back"
[ $status -eq 0 ] && echo "every example is marked"
exit $status
