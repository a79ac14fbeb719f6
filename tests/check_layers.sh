#!/bin/sh
# Fails when a file includes a header of a layer above its own.
#
# src/: api > files > commands > session > protocol, transport > runtime > runtime/platform;
# protocol/ includes nothing of the library but itself; the public header is
# included only in api/.
#
# tools/: the CLI's rooms front > production > jobs > runs > planning, all over
# common/, which includes nothing of the tools but itself. The simulator never
# includes the CLI; the CLI includes the simulator only in front/ (the demo
# starts programmers in this process). A tool reaches the library through the
# public header, and through the few headers of src/ it links vardex_internal
# for, named below. A room includes its own headers by their bare name and
# another's by their path under tools/.
#
# Each OS's code is in a backend file of its own (*_posix.cpp, *_win32.cpp),
# only in src/runtime/platform/ and tools/common/; no file there or elsewhere
# tests _WIN32.
root="$(cd "$(dirname "$0")/.." && pwd)" || exit 2
status=0

sources() { find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort; }
includes() { sed -n 's/^#include "\([^"]*\)".*/\1/p' "$1"; }

library_rank() {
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

check_library() {
    for file in $(sources); do
        own=$(library_rank "$file")
        for header in $(includes "$file"); do
            if [ "$header" = vardex.h ]; then
                [ "$own" -eq 6 ] && continue
                echo "src/$file includes the public header"; status=1; continue
            fi
            theirs=$(library_rank "$header")
            case "$file:$header" in
                protocol/*:protocol/*) ;;
                protocol/*:*) echo "src/$file: protocol/ is pure, but includes $header"; status=1 ;;
                transport/*:protocol/* | protocol/*:transport/*) echo "src/$file includes $header: a layer beside its own"; status=1 ;;
                *) if [ "$theirs" -gt "$own" ]; then echo "src/$file includes $header: a layer above its own"; status=1; fi ;;
            esac
        done
    done
}

# The library's own headers a tool may include (all else of src/ is closed to it).
library_headers_for() {
    case "$1" in
        cli/*) echo "runtime/ipv4_address.h protocol/status_words.h" ;;  # the address check of --target, status names
        # the wire's vocabulary (frames, their reader, status words, layout text), the listening socket, the UTF-8 cut
        sim/*) echo "protocol/frame.h protocol/frame_reader.h protocol/status_words.h protocol/layout_text.h runtime/platform/net.h runtime/platform/utf8_cut.h" ;;
        *) echo "" ;;
    esac
}

# The rooms of tools/, bottom up.
tool_rank() {
    case "$1" in
        common/*) echo 0 ;;
        cli/planning/*) echo 1 ;;
        cli/runs/*) echo 2 ;;
        cli/jobs/*) echo 3 ;;
        cli/production/*) echo 4 ;;
        cli/front/*) echo 5 ;;
        sim/*) echo 6 ;;
        *) echo 9 ;;
    esac
}

check_tools() {
    for file in $(sources); do
        own=$(tool_rank "$file")
        [ "$own" -eq 9 ] && { echo "tools/$file is in no room"; status=1; continue; }
        for header in $(includes "$file"); do
            case "$header" in
                vardex.h) [ "$own" -eq 0 ] && { echo "tools/$file: common/ includes the public header"; status=1; }
                          continue ;;
                */*) ;;
                *) [ -f "$(dirname "$file")/$header" ] && continue
                   echo "tools/$file includes $header, which is not beside it"; status=1; continue ;;
            esac
            if [ ! -f "$header" ]; then
                case " $(library_headers_for "$file") " in
                    *" $header "*) ;;
                    *) echo "tools/$file includes $header of the library, which the tools are not given"; status=1 ;;
                esac
                continue
            fi
            theirs=$(tool_rank "$header")
            case "$file:$header" in
                sim/*:cli/*) echo "tools/$file: the simulator includes the CLI ($header)"; status=1 ;;
                sim/*:sim/* | sim/*:common/*) ;;
                cli/front/*:sim/*) ;;
                cli/*:sim/*) echo "tools/$file includes $header: only the front starts the simulator"; status=1 ;;
                *) if [ "$theirs" -gt "$own" ]; then echo "tools/$file includes $header: a room above its own"; status=1; fi ;;
            esac
        done
    done
}

# $1: the folder whose files may have one backend per OS.
check_backends() {
    for file in $(sources); do
        case "$file" in
            *_posix.* | *_win32.*) case "$file" in "$1"/*) ;; *) echo "$(basename "$PWD")/$file: an OS backend outside $1/"; status=1 ;; esac ;;
        esac
        if grep -q '_WIN32' "$file"; then echo "$(basename "$PWD")/$file tests _WIN32: put the OS's code in a backend file"; status=1; fi
    done
}

cd "$root/src" && { check_library; check_backends runtime/platform; }
cd "$root/tools" && { check_tools; check_backends common; }
exit $status
