#!/usr/bin/env bash
# Signs the files of a release for NuvUpdate and the driver download: writes "<file>.sig" beside
# each file, the 64-byte Ed25519 signature over the whole file (openssl pkeyutl -rawin), and
# checks it against the key's public half. A program of the release (NuvClient, NuvUpdate,
# devcon, devcon64) must carry the build's release note naming that very program; its name and
# version are shown, since the updater refuses a program whose note names another program or a
# version that is not newer than the installed one. Serve each .sig at its file's address +
# ".sig", and install the public key as /etc/nuvclient/publisher.pem (root's, mode 0644).
#
#   scripts/sign-release.sh PRIVATE_KEY.pem FILE...
#
# A key pair: openssl genpkey -algorithm ed25519 -out publisher.key
#             openssl pkey -in publisher.key -pubout -out publisher.pem
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 PRIVATE_KEY.pem FILE..." >&2
    exit 2
fi
key=$1
shift
public=$(mktemp)
trap 'rm -f "$public"' EXIT
openssl pkey -in "$key" -pubout -out "$public"

# The note's description: the name, a NUL, the version, a NUL, NULs up to 64 bytes.
release_note() {
    local section
    section=$(objcopy -O binary --only-section=.note.nuv.release "$1" /dev/stdout 2>/dev/null |
        tail -c 64 | tr '\0' '\n') || return 1
    [ -n "$section" ] && printf '%s\n' "$section" | head -n 2
}

for file in "$@"; do
    name=$(basename -- "$file")
    case "$name" in
    NuvClient | NuvUpdate | devcon | devcon64)
        if ! note=$(release_note "$file"); then
            echo "$file: no release note; build it with this project's CMake" >&2
            exit 1
        fi
        noted=$(printf '%s\n' "$note" | sed -n 1p)
        version=$(printf '%s\n' "$note" | sed -n 2p)
        if [ "$noted" != "$name" ]; then
            echo "$file: its release note names $noted; the updater would refuse it" >&2
            exit 1
        fi
        echo "$file: $noted $version"
        ;;
    OemWin2k.inf | tap0901.sys | tap0901.cat) echo "$file: driver file" ;;
    *)
        echo "$file: no file of a release; the lists may not name it" >&2
        exit 1
        ;;
    esac
    openssl pkeyutl -sign -rawin -inkey "$key" -in "$file" -out "$file.sig"
    openssl pkeyutl -verify -rawin -pubin -inkey "$public" -in "$file" -sigfile "$file.sig" >/dev/null
done
