#!/usr/bin/env bash
# Fails when docs/THREADS.md and the code part ways. Every thread the program starts goes through
# engine::OwnedThread with its role written out where it starts:
#
#     engine::OwnedThread("read-ahead", [this] { run(); })
#
# The check fails, naming the place, when
# - a role started in the code has no row in THREADS.md's table (its first cell names the role
#   in backticks), or a row names a role no longer started anywhere;
# - product code starts or lets go of a thread another way: std::thread or std::jthread outside
#   engine/OwnedThread.*, .detach(), pthread_create, std::async. Tests may use std::thread.
#
# Usage: check-threads.sh [root]   (the project's folder by default)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

folders=(engine sealed archive platform operations removal notebook help app)
doc=docs/THREADS.md
problems=0
report() {
    echo "$1" >&2
    problems=$((problems + 1))
}

mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
if [ ${#files[@]} -eq 0 ]; then
    echo "no product source found under $(pwd)" >&2
    exit 1
fi

# The roles started in the code, as "role<TAB>file:line"; a call may break its line anywhere.
started=$(perl -0777 -ne '
    while (/OwnedThread(?:\s+\w+)?\s*[({]\s*"([^"]*)"/g) {
        my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
        print "$1\t$ARGV:$line\n";
    }' "${files[@]}")
# The roles the table lists: the first cell of each row, where it names one in backticks.
listed=$(grep -E '^\|' "$doc" | awk -F'|' '{ print $2 }' | grep -oE '`[^`]+`' | tr -d '`' | sort -u || true)

while IFS=$'\t' read -r role place; do
    [ -n "$role" ] || continue
    grep -qxF -- "$role" <<<"$listed" || report "$place: the thread \"$role\" has no row in $doc"
done <<<"$started"
while read -r role; do
    [ -n "$role" ] || continue
    cut -f1 <<<"$started" | grep -qxF -- "$role" || report "$doc: the row \"$role\" names a thread no code starts"
done <<<"$listed"

# Threads made or let go of another way; comments do not count.
for file in "${files[@]}"; do
    case "$file" in engine/OwnedThread.h | engine/OwnedThread.cpp) continue ;; esac
    while IFS=: read -r line text; do
        code=${text%%//*}
        if [[ $code =~ std::j?thread([^:]|$) || $code =~ \.detach\(\) || $code =~ pthread_create ||
            $code =~ std::async ]]; then
            report "$file:$line: a thread not made through engine::OwnedThread: ${text#"${text%%[![:space:]]*}"}"
        fi
    done < <(grep -nE 'thread|detach|async' "$file" || true)
done

if [ $problems -gt 0 ]; then
    echo "$problems place(s) where the threads and $doc part ways (scripts/check-threads.sh)" >&2
    exit 1
fi
echo "all $(cut -f1 <<<"$started" | sort -u | grep -c .) thread roles are started through engine::OwnedThread and listed in $doc"
