#!/bin/sh
# Fails when a file under src/ includes a header of a layer above its own, or
# when the public header is included below src/api/.
#   api > files > commands > session > protocol, transport > runtime > runtime/platform
# protocol/ includes nothing of the library but itself.
cd "$(dirname "$0")/../src" || exit 2
rank() {
    case "$1" in
        api/*) echo 6 ;;
        files/*) echo 5 ;;
        commands/*) echo 4 ;;
        session/*) echo 3 ;;
        protocol/* | transport/*) echo 2 ;;
        runtime/platform/*) echo 0 ;;
        runtime/*) echo 1 ;;
        *) echo 9 ;;
    esac
}
status=0
for file in $(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
    own=$(rank "$file")
    for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
        if [ "$header" = vardex.h ]; then
            [ "$own" -eq 6 ] && continue
            echo "$file includes the public header"; status=1; continue
        fi
        theirs=$(rank "$header")
        case "$file:$header" in
            protocol/*:protocol/*) ;;
            protocol/*:*) echo "$file: protocol/ is pure, but includes $header"; status=1 ;;
            transport/*:protocol/* | protocol/*:transport/*) echo "$file includes $header: a layer beside its own"; status=1 ;;
            *) if [ "$theirs" -gt "$own" ]; then echo "$file includes $header: a layer above its own"; status=1; fi ;;
        esac
    done
done
exit $status
