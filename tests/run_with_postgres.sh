#!/bin/sh
# Runs a test command against a throw-away PostgreSQL cluster of its own
# (pg_virtualenv exports PGHOST, PGPORT and the rest, then drops it). As root,
# pg_virtualenv would make its cluster under /etc/postgresql with one fixed
# name, which two runs at once (two build trees) fight over; as the postgres
# user it keeps everything in a temporary folder of its own. When that user
# cannot reach the command (a build tree under a private home), root's way
# is taken.
if [ "$(id -u)" = 0 ] && runuser -u postgres -- sh -c 'test -x "$1" && cd "$2"' _ "$1" "$PWD" 2>/dev/null; then
    exec runuser -u postgres -- pg_virtualenv "$@"
fi
exec pg_virtualenv "$@"
