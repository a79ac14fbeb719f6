#!/bin/sh
# Runs a test command against a throw-away PostgreSQL cluster of its own
# (pg_virtualenv exports PGHOST, PGPORT and the rest, then drops it). As root,
# pg_virtualenv would make its cluster under /etc/postgresql with one fixed
# name, which two runs at once (two build trees) fight over; as the postgres
# user it keeps everything in a temporary folder of its own. When that user
# cannot reach the command (a build tree under a private home), root's way
# is taken. Each cluster gets a port of its own from the process id: clusters
# in folders of their own do not see each other's ports, and would all take
# 5432.
port=$((20000 + $$ % 10000))
if [ "$(id -u)" = 0 ] && runuser -u postgres -- sh -c 'test -x "$1" && cd "$2"' _ "$1" "$PWD" 2>/dev/null; then
    exec runuser -u postgres -- pg_virtualenv -c "--port=$port" "$@"
fi
exec pg_virtualenv -c "--port=$port" "$@"
