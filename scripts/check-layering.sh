#!/usr/bin/env bash
# Fails when a library includes from a folder it may not use, and names each such line. The
# layers, lowest first (each may use those below it, never those above):
#
#   engine <- platform/posix <- operations <- removal, notebook <- windows <- app
#   engine <- sealed (std, OpenSSL, and engine's stream interfaces, secret clearing and owned
#             threads only) <- operations
#   engine <- archive (std, libarchive, and engine's stream interfaces only) <- operations
#   platform/qt (Qt only) <- windows
#
# The windows are help/, removal/Unit4 and notebook/Unit5, Unit6: they use Qt, platform/qt and the
# Qt-free libraries, and no other folder's window. No Qt header is included below the windows,
# no OpenSSL header outside sealed/.
#
# Inside platform/posix the units (a header and its source) are layered too, rows below:
# a unit includes the headers of lower rows and its own, so none two use each other.
#
# Usage: check-layering.sh [root]   (the project's folder by default)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The units of platform/posix, lowest first. A unit not listed sits above every row.
posix_rows=(
    "SystemError UniqueFd"
    "Paths"
    "Directory"
    "FileSystem"
    "StagedOutput"
    "CodeFile IniFile MemoryInfo StorageKind"
)
# The row of the unit that a file of platform/posix belongs to.
posix_row() {
    local unit=${1##*/}
    unit=${unit%.*}
    local row
    for row in "${!posix_rows[@]}"; do
        if [[ " ${posix_rows[$row]} " == *" $unit "* ]]; then
            echo "$row"
            return
        fi
    done
    echo "${#posix_rows[@]}"
}

# The project folders a file may include from, by where it lies. A word ending in ".h" allows
# that one header only.
allowed_for() {
    case "$1" in
    engine/*) echo "engine" ;;
    sealed/*) echo "sealed engine/CipherStream.h engine/SecretMemory.h engine/OwnedThread.h" ;;
    archive/*) echo "archive engine/CipherStream.h" ;;
    platform/posix/*) echo "platform/posix engine" ;;
    operations/*) echo "operations archive sealed platform/posix engine" ;;
    platform/qt/*) echo "platform/qt" ;;
    removal/Unit4.*) echo "removal platform/qt operations sealed platform/posix engine" ;;
    removal/*) echo "removal operations sealed platform/posix engine" ;;
    notebook/Unit5.* | notebook/Unit6.*) echo "notebook platform/qt operations sealed platform/posix engine" ;;
    notebook/*) echo "notebook operations sealed platform/posix engine" ;;
    help/*) echo "help platform/qt operations sealed platform/posix engine" ;;
    app/*) echo "app help removal notebook platform/qt operations sealed platform/posix engine" ;;
    *) echo "" ;;
    esac
}

# Whether a file may include Qt's headers, and OpenSSL's.
uses_qt() {
    case "$1" in
    platform/qt/* | removal/Unit4.* | notebook/Unit5.* | notebook/Unit6.* | help/* | app/*) return 0 ;;
    *) return 1 ;;
    esac
}
uses_openssl() {
    case "$1" in
    sealed/*) return 0 ;;
    *) return 1 ;;
    esac
}

# The windows: a folder's window is not another folder's to include.
is_window() {
    case "$1" in
    removal/Unit4.* | notebook/Unit5.* | notebook/Unit6.* | help/*) return 0 ;;
    *) return 1 ;;
    esac
}

violations=0
report() {
    echo "$1:$2: $3" >&2
    violations=$((violations + 1))
}

folders=(engine sealed archive platform operations removal notebook help app)
if [ -e .git ]; then
    mapfile -t files < <(git ls-files -- "${folders[@]}" | grep -E '\.(h|cpp)$')
else
    mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
fi
for file in "${files[@]}"; do
    allowed=$(allowed_for "$file")
    folder=${file%/*}
    while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
            [[ $target == */* ]] || continue # a header beside the file
            ok=0
            for use in $allowed; do
                if [[ $use == *.h ]]; then
                    [[ $target == "$use" ]] && ok=1
                elif [[ $target == "$use"/* && ${target#"$use"/} != */* ]]; then
                    ok=1
                fi
            done
            if [ $ok -eq 0 ]; then
                report "$file" "$line" "includes \"$target\", which ${folder} may not use"
            elif is_window "$target" && [[ $file != app/* ]] && ! { is_window "$file" && [[ ${target%/*} == "$folder" ]]; }; then
                report "$file" "$line" "includes the window \"$target\", which only its own folder's windows and app/ may use"
            elif [[ $file == platform/posix/* && $target == platform/posix/* ]] &&
                [[ ${target%.*} != "${file%.*}" ]] &&
                [ "$(posix_row "$target")" -ge "$(posix_row "$file")" ]; then
                report "$file" "$line" "includes \"$target\", which is not below it in platform/posix's rows"
            fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|Qt[A-Za-z]*/[^\>]*)\> ]]; then
            uses_qt "$file" || report "$file" "$line" "includes Qt's <${BASH_REMATCH[1]}> in a Qt-free library"
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(openssl/[^\>]*)\> ]]; then
            uses_openssl "$file" || report "$file" "$line" "includes <${BASH_REMATCH[1]}> outside sealed/"
        fi
    done < <(grep -n '#[[:space:]]*include' "$file" || true)
done

if [ $violations -gt 0 ]; then
    echo "$violations include(s) against the layering (scripts/check-layering.sh)" >&2
    exit 1
fi
echo "all ${#files[@]} library files keep to the layering"
