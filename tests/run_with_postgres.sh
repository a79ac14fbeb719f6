#!/bin/sh
# Runs a test command against a throw-away PostgreSQL cluster of its own
# (pg_virtualenv exports PGHOST, PGPORT and the rest, then drops it). As root,
# pg_virtualenv would make its cluster under /etc/postgresql with one fixed
# name, which two runs at once (two build trees) fight over; as the postgres
# user it keeps everything in a temporary folder of its own.
if [ "$(id -u)" = 0 ]; then
    exec runuser -u postgres -- pg_virtualenv "$@"
fi
exec pg_virtualenv "$@"
