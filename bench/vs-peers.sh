#!/usr/bin/env bash
# Times Orvane's one-file and folder cipher and decode against peer tools in one run and prints
# the ratios, once on all cores and once pinned to one core (taskset -c 0), beside the same
# drivers built from a baseline commit (by default the last single-thread code).
#
#   bench/vs-peers.sh [--size MIB] [--files N] [--folders N] [--rounds N] [--baseline REF]
#                     [--no-baseline] [--sections file,text,tree,sealed] [--cores all,one]
#                     [--work DIR] [--no-install]
#
# The same settings can come from the environment: SIZE_MIB (1024), FILES (10000), FOLDERS
# (100), ROUNDS (5), BASELINE (779ef95), WORK (${TMPDIR:-/var/tmp}).
#
# What it does:
# - builds the Release drivers (bench/file_bench, bench/folder_bench) of this tree in
#   build/release, and of the baseline commit in a temporary git worktree under build/ that is
#   removed again as soon as its drivers are copied out;
# - makes the inputs: a random file of SIZE_MIB MiB and a tree of FILES files of 1 to 20 KB in
#   FOLDERS folders (folder_bench make-tree), and reads them once so they are in the page cache;
# - times every job as the wall time of its whole process, after a sync so that no write-back
#   of an earlier job falls into it, in ROUNDS rounds; a round runs the Orvane jobs and the peer
#   jobs interleaved, and every other round runs them in reverse order;
# - checks every output of an Orvane job: each cipher output equals, byte for byte, a reference
#   made before the rounds, and each decode gives back the input (cmp, diff -r). The reference
#   of this tree and of the baseline must be equal, as the ciphered format does not change;
# - prints median wall seconds with min-max, the peak resident memory of each Orvane job (GNU
#   time), the ratios to the peers and the targets.
#
# The sealed section times the "Sealed" format (age v1 with a passphrase) of this tree only, as
# the baseline has no such format: seal and open of the file, of an empty file (one scrypt and
# the start of the process) and of the tree, against age -p / age -d on the same files, with the
# passphrase typed on a pseudo-terminal by bench/age-pty.py (age reads it only from a terminal),
# and cp -r. A sealed file has a fresh salt and nonce every time, so there is no reference to
# compare bytes with: every sealed file of Orvane's is opened by age -d and must give the input
# back, every file age sealed must come back through Orvane's open, and the sealed tree must
# come back through Orvane's open (diff -r) with a sample of its files opened by age -d. A
# folder holding only the file (a second name of it) is sealed too, against the file sealed
# alone; and the peak memory of sealing a folder of 10 files and one of 100,000 empty and small
# files is measured once before the rounds.
#
# A ratio that misses its target is followed by a hint of where the Orvane job's time went: its
# user and system CPU seconds (GNU time) and how many cores that kept busy over its wall time.
#
# Peers: cp, dd bs=1M, cp -r, openssl enc -aes-256-ctr -pbkdf2, age with a recipient key from age-keygen,
# gpgtar --symmetric without compression in a private GNUPGHOME, and age -p (python3 for the
# pseudo-terminal). bench/peers-deps.sh
# installs the missing ones when it can (--no-install skips that); a peer still missing is
# skipped with a note.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SIZE_MIB=${SIZE_MIB:-1024}
FILES=${FILES:-10000}
FOLDERS=${FOLDERS:-100}
ROUNDS=${ROUNDS:-5}
BASELINE=${BASELINE:-779ef95}
WORK=${WORK:-${TMPDIR:-/var/tmp}}
SECTIONS=file,text,tree,sealed
CORES=all,one
INSTALL=1
PASS=benchmark

usage() {
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --size) SIZE_MIB=$2; shift 2 ;;
        --files) FILES=$2; shift 2 ;;
        --folders) FOLDERS=$2; shift 2 ;;
        --rounds) ROUNDS=$2; shift 2 ;;
        --baseline) BASELINE=$2; shift 2 ;;
        --no-baseline) BASELINE=""; shift ;;
        --sections) SECTIONS=$2; shift 2 ;;
        --cores) CORES=$2; shift 2 ;;
        --work) WORK=$2; shift 2 ;;
        --no-install) INSTALL=0; shift ;;
        *) usage ;;
    esac
done
for n in "$SIZE_MIB" "$FILES" "$FOLDERS" "$ROUNDS"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "not a positive count: $n" >&2; exit 2; }
done
has_section() { [[ ,$SECTIONS, == *,$1,* ]]; }

fail() {
    echo "vs-peers: $*" >&2
    exit 1
}

# --- Build --------------------------------------------------------------------------------------

# Configures and builds the two drivers of the source tree $1 in the build folder $2. ccache,
# when present, is told the source root so that a second tree with the same files hits it.
build_drivers() {
    local source=$1 build=$2 log=$work/build.log launcher=()
    if command -v ccache > /dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    CCACHE_BASEDIR=$source cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORV_BUILD_BENCH=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_UI=OFF "${launcher[@]}" > "$log" 2>&1 ||
        { cat "$log" >&2; fail "configuring $source failed"; }
    CCACHE_BASEDIR=$source cmake --build "$build" -j"$(nproc)" --target file_bench folder_bench \
        >> "$log" 2>&1 || { tail -n 40 "$log" >&2; fail "building $source failed"; }
    rm -f "$log"
}

baseline_tree=""
gnupg_home=""
cleanup() {
    if [ -n "$gnupg_home" ] && [ -d "$gnupg_home" ]; then
        GNUPGHOME=$gnupg_home gpgconf --kill gpg-agent > /dev/null 2>&1 || true
    fi
    if [ -n "$baseline_tree" ] && [ -d "$baseline_tree" ]; then
        git -C "$ROOT" worktree remove --force "$baseline_tree" > /dev/null 2>&1 || rm -rf "$baseline_tree"
        git -C "$ROOT" worktree prune > /dev/null 2>&1 || true
    fi
    [ -z "${work:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

[ "$INSTALL" = 0 ] || bash "$ROOT/bench/peers-deps.sh" || true

work=$(mktemp -d "$WORK/orvane-vs-peers.XXXXXX")
mkdir -p "$work/now" "$work/base"

echo "building the Release drivers of this tree" >&2
mkdir -p "$ROOT/build"
build_drivers "$ROOT" "$ROOT/build/release"
cp "$ROOT/build/release/bench/file_bench" "$ROOT/build/release/bench/folder_bench" "$work/now/"
now_label=$(git -C "$ROOT" rev-parse --short HEAD 2> /dev/null || echo "?")
[ -z "$(git -C "$ROOT" status --porcelain --untracked-files=no 2> /dev/null)" ] || now_label+="+changes"

# The baseline has no sealed format: the sealed section alone needs no baseline build.
has_section file || has_section text || has_section tree || BASELINE=""
base_label=""
if [ -n "$BASELINE" ]; then
    base_commit=$(git -C "$ROOT" rev-parse --verify --quiet "$BASELINE^{commit}") ||
        fail "no commit $BASELINE for the baseline"
    base_label=$(git -C "$ROOT" rev-parse --short "$base_commit")
    echo "building the Release drivers of the baseline $base_label" >&2
    baseline_tree=$(mktemp -d "$ROOT/build/vs-peers-baseline.XXXXXX")
    rmdir "$baseline_tree"
    git -C "$ROOT" worktree add --detach --quiet "$baseline_tree" "$base_commit"
    build_drivers "$baseline_tree" "$baseline_tree/build/release"
    cp "$baseline_tree/build/release/bench/file_bench" "$baseline_tree/build/release/bench/folder_bench" \
        "$work/base/"
    git -C "$ROOT" worktree remove --force "$baseline_tree"
    baseline_tree=""
fi
builds=(now)
[ -z "$base_label" ] || builds+=(base)

# --- Peers ---------------------------------------------------------------------------------------

notes=()
have() { command -v "$1" > /dev/null 2>&1; }
have_openssl=0 have_age=0 have_gpgtar=0
if have openssl; then have_openssl=1; else notes+=("openssl is not installed: skipped"); fi
if have age && have age-keygen; then have_age=1; else notes+=("age is not installed: skipped"); fi
if have gpgtar && have gpg && have gpgconf; then have_gpgtar=1; else notes+=("gpgtar is not installed: skipped"); fi
# The sealed section needs age to check Orvane's sealed files and python3 to type age's
# passphrase; the interpreter itself, not a wrapper script, so that little is added to age's time.
if has_section sealed; then
    if [ $have_age = 0 ] || ! have python3; then
        notes+=("age or python3 is not installed: the sealed section is skipped")
        SECTIONS=${SECTIONS//sealed/}
    else
        python=$(python3 -c 'import sys; print(sys.executable)')
        age_pty=("$python" "$ROOT/bench/age-pty.py")
    fi
fi
timer=()
if [ -x /usr/bin/time ]; then
    timer=(/usr/bin/time -f "%U %S %M" -o "$work/rss")
else
    notes+=("GNU time (/usr/bin/time) is not installed: no peak memory")
fi

# --- Inputs and references -----------------------------------------------------------------------

echo "making the inputs in $work" >&2
mkdir -p "$work/in" "$work/ref" "$work/out"
src=$work/in/src.bin
tree=$work/in/tree
if has_section file || has_section text || has_section sealed; then
    head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$src"
fi
if has_section tree || has_section sealed; then
    "$work/now/folder_bench" make-tree "$tree" "$FILES" "$FOLDERS"
fi
if [ $have_gpgtar = 1 ] && has_section tree; then
    gnupg_home=$work/gnupg
    mkdir -m 700 "$gnupg_home"
    export GNUPGHOME=$gnupg_home
    gpgconf --launch gpg-agent
fi
if [ $have_age = 1 ]; then
    age-keygen -o "$work/age-key.txt" 2> /dev/null
    age_recipient=$(age-keygen -y "$work/age-key.txt")
fi
gpg_args="--batch --pinentry-mode loopback --passphrase $PASS --no-symkey-cache"
empty=$work/in/empty.bin
if has_section sealed; then
    : > "$empty"
    # The drivers' code, typed by bench/age-pty.py, which takes it from the environment.
    export ORV_AGE_PASSPHRASE="a benchmark code of some length"
    # A folder holding only the file: a second name of it, a copy where there are no hard links.
    onefile=$work/in/onefile
    mkdir "$onefile"
    ln "$src" "$onefile/src.bin" 2> /dev/null || cp "$src" "$onefile/src.bin"
fi

# Every reference is made by both builds where an Orvane one is concerned: the ciphered format
# is fixed, so the baseline and this tree must write the same bytes.
make_references() {
    local b
    for b in "${builds[@]}"; do
        if has_section file; then
            "$work/$b/file_bench" cipher "$src" "$work/ref/$b-bytes" bytes > /dev/null
            [ "$b" = now ] || cmp -s "$work/ref/now-bytes.zel5" "$work/ref/$b-bytes.zel5" ||
                fail "the byte form written by this tree differs from the baseline's"
        fi
        if has_section text; then
            "$work/$b/file_bench" cipher "$src" "$work/ref/$b-text" text > /dev/null
            [ "$b" = now ] || cmp -s "$work/ref/now-text.txt" "$work/ref/$b-text.txt" ||
                fail "the letters form written by this tree differs from the baseline's"
        fi
        if has_section tree; then
            mkdir "$work/ref/$b-tree"
            "$work/$b/folder_bench" cipher "$tree" "$work/ref/$b-tree" > /dev/null
            [ "$b" = now ] || diff -r -q "$work/ref/now-tree/tree" "$work/ref/$b-tree/tree" > /dev/null ||
                fail "the ciphered tree written by this tree differs from the baseline's"
        fi
    done
    rm -rf "$work/ref/base-bytes.zel5" "$work/ref/base-text.txt" "$work/ref/base-tree"
    if has_section file; then
        if [ $have_openssl = 1 ]; then
            openssl enc -aes-256-ctr -pbkdf2 -pass "pass:$PASS" -in "$src" -out "$work/ref/openssl.bin"
            openssl enc -d -aes-256-ctr -pbkdf2 -pass "pass:$PASS" -in "$work/ref/openssl.bin" -out "$work/out/check"
            cmp -s "$src" "$work/out/check" || fail "openssl does not give the file back"
        fi
        if [ $have_age = 1 ]; then
            age -r "$age_recipient" -o "$work/ref/age.bin" "$src"
            age -d -i "$work/age-key.txt" -o "$work/out/check" "$work/ref/age.bin"
            cmp -s "$src" "$work/out/check" || fail "age does not give the file back"
        fi
        rm -f "$work/out/check"
    fi
    if has_section tree && [ $have_gpgtar = 1 ]; then
        # gpgtar takes the names relative to --directory and the output as an absolute path.
        gpgtar --symmetric --directory "$work/in" --output "$work/ref/tree.gpg" \
            --gpg-args "$gpg_args --compress-algo none --cipher-algo AES256" tree 2> /dev/null
        mkdir "$work/out/check"
        gpgtar --decrypt --directory "$work/out/check" --gpg-args "$gpg_args" "$work/ref/tree.gpg" 2> /dev/null
        diff -r -q "$tree" "$work/out/check/tree" > /dev/null || fail "gpgtar does not give the tree back"
        rm -rf "$work/out/check"
        # Without compression the archive holds at least every byte of the tree.
        [ "$(stat -c %s "$work/ref/tree.gpg")" -ge "$(du -s -b --apparent-size "$tree" | cut -f1)" ] ||
            fail "gpgtar compressed the tree; the comparison needs it stored"
    fi
}
make_references

o=$work/out
fresh_folder() { rm -rf "$1" && mkdir -p "$1"; }

# Opens the sealed file $1 with age into $2 and fails unless that equals the file $3.
age_opens() {
    rm -f "$2"
    "${age_pty[@]}" -d -o "$2" "$1" 2> "$work/age-stderr" ||
        { cat "$work/age-stderr" >&2; fail "age -d could not open $1"; }
    [ -e "$2" ] || : > "$2" # age creates its output at the first byte
    cmp -s "$2" "$3" || fail "age -d of $1 did not give $3 back"
    rm -f "$2"
}
# Opens the sealed file $1 with Orvane into $2 and fails unless that equals the file $3.
orvane_opens() {
    rm -f "$2"
    "$work/now/file_bench" decode "$1" "$2" sealed > /dev/null || fail "Orvane could not open $1"
    cmp -s "$2" "$3" || fail "Orvane's open of $1 did not give $3 back"
    rm -f "$2"
}
# One file of the tree, picked at random: its path under the tree.
tree_sample() {
    local i=$((RANDOM * 32768 + RANDOM))
    i=$((i % FILES))
    echo "d$((i % FOLDERS))/f$i.dat"
}
# Checks the sealed folder $1 that Orvane made of the tree: one file beginning with the age
# header, which age -d and tar x give back as the tree, and which Orvane restores (diff -r).
check_sealed_archive() {
    local sealed=$1
    [ "$(head -c 21 "$sealed")" = "age-encryption.org/v1" ] || fail "$sealed lacks the age header"
    fresh_folder "$o/check-tree"
    "${age_pty[@]}" -d -o "$o/check.tar" "$sealed" 2> "$work/age-stderr" ||
        { cat "$work/age-stderr" >&2; fail "age -d could not open $sealed"; }
    tar xf "$o/check.tar" -C "$o/check-tree" || fail "tar x could not read what age -d opened of $sealed"
    diff -r -q "$o/check-tree/tree" "$tree" > /dev/null || fail "age -d | tar x of $sealed did not give the tree"
    fresh_folder "$o/check-tree"
    "$work/now/folder_bench" decode "$sealed" "$o/check-tree" sealed > /dev/null ||
        fail "Orvane could not restore $sealed"
    diff -r -q "$o/check-tree/tree" "$tree" > /dev/null || fail "Orvane's restore of $sealed did not give the tree"
    rm -rf "$o/check-tree" "$o/check.tar"
}

# The sealed references: the file and the empty file sealed by age -p, which Orvane's open must
# give back, and the tree sealed by Orvane. Orvane's seals of the file and the empty file are
# checked with age -d here too, so that a broken build stops before the rounds.
make_sealed_references() {
    local input name
    for input in "$src" "$empty"; do
        name=sealed
        [ "$input" = "$src" ] || name=empty
        "$work/now/file_bench" cipher "$input" "$work/ref/now-$name" sealed > /dev/null ||
            fail "Orvane could not seal $input"
        age_opens "$work/ref/now-$name.age" "$o/check.bin" "$input"
        rm -f "$work/ref/now-$name.age"
        "${age_pty[@]}" -p -o "$work/ref/age-$name.age" "$input" 2> "$work/age-stderr" ||
            { cat "$work/age-stderr" >&2; fail "age -p could not seal $input"; }
        age_opens "$work/ref/age-$name.age" "$o/check.bin" "$input"
        orvane_opens "$work/ref/age-$name.age" "$o/check.bin" "$input"
    done
    mkdir "$work/ref/now-stree"
    "$work/now/folder_bench" cipher "$tree" "$work/ref/now-stree" sealed > /dev/null ||
        fail "Orvane could not seal the tree"
    check_sealed_archive "$work/ref/now-stree/tree.tar.age"
    mkdir "$work/ref/now-onefile"
    "$work/now/folder_bench" cipher "$onefile" "$work/ref/now-onefile" sealed > /dev/null ||
        fail "Orvane could not seal the folder of the file"
    fresh_folder "$o/check-tree"
    "${age_pty[@]}" -d -o "$o/check.tar" "$work/ref/now-onefile/onefile.tar.age" 2> "$work/age-stderr" ||
        { cat "$work/age-stderr" >&2; fail "age -d could not open the sealed folder of the file"; }
    tar xf "$o/check.tar" -C "$o/check-tree" || fail "tar x could not read the sealed folder of the file"
    cmp -s "$o/check-tree/onefile/src.bin" "$src" || fail "age -d | tar x of the folder of the file differs"
    rm -rf "$o/check-tree" "$o/check.tar" "$work/ref/now-onefile"
}
# The peak memory (KiB) of sealing a folder of 10 files and one of 100,000 empty and small files
# (in folders of 1000), measured once: the walk holds the way down and one folder's listing, and
# the archive streams through, so both should peak alike, scrypt's 256 MiB in both. What was
# sealed must hold every file, as age -d and tar t list it.
sealed_memory=()
measure_sealed_folder_memory() {
    local n
    for n in 10 100000; do
        "$work/now/folder_bench" make-small "$work/in/small-$n" "$n"
        fresh_folder "$o/memory"
        /usr/bin/time -f "%M" -o "$work/rss" "$work/now/folder_bench" cipher "$work/in/small-$n" "$o/memory" \
            sealed > /dev/null 2> "$work/stderr" || { cat "$work/stderr" >&2; fail "sealing $n small files failed"; }
        sealed_memory+=("$(tail -n 1 "$work/rss")")
        "${age_pty[@]}" -d -o "$o/memory.tar" "$o/memory/small-$n.tar.age" 2> "$work/age-stderr" ||
            { cat "$work/age-stderr" >&2; fail "age -d could not open the sealed folder of $n small files"; }
        [ "$(tar tf "$o/memory.tar" | grep -c '\.dat$')" = "$n" ] ||
            fail "the sealed folder of $n small files does not hold them all"
        rm -rf "$o/memory" "$o/memory.tar" "$work/in/small-$n"
    done
}
if has_section sealed; then
    echo "making the sealed references" >&2
    make_sealed_references
    if [ ${#timer[@]} -gt 0 ]; then
        echo "measuring the peak memory of sealed folders of 10 and 100000 files" >&2
        measure_sealed_folder_memory
    fi
fi

# --- Timing --------------------------------------------------------------------------------------

declare -A times peaks users systems
pin=()

# Runs a command as one timed job under the key $1: after a sync, the wall time of its whole
# process, pinned when `pin` says so. Appends the seconds to times[key], its user and system CPU
# milliseconds to users[key] and systems[key], and keeps the largest peak resident memory (KiB)
# in peaks[key].
timed() {
    local key=$1 start end
    shift
    sync
    start=${EPOCHREALTIME//[!0-9]/}
    "${timer[@]}" "${pin[@]}" "$@" > /dev/null 2> "$work/stderr" ||
        { cat "$work/stderr" >&2; fail "$key failed: $*"; }
    end=${EPOCHREALTIME//[!0-9]/}
    times[$key]+="$(((end - start) / 1000)) "
    if [ ${#timer[@]} -gt 0 ]; then
        local kib user system
        read -r user system kib < <(tail -n 1 "$work/rss")
        users[$key]+="$(awk -v s="$user" 'BEGIN { printf "%d", s * 1000 }') "
        systems[$key]+="$(awk -v s="$system" 'BEGIN { printf "%d", s * 1000 }') "
        [ "${peaks[$key]:-0}" -ge "$kib" ] || peaks[$key]=$kib
    fi
}

size_of() { stat -c %s "$1"; }

# The jobs. An Orvane job takes the build (now or base); its output is checked after the timing.
job_file_cipher() {
    rm -f "$o/$1.zel5"
    timed "file cipher $1" "$work/$1/file_bench" cipher "$src" "$o/$1" bytes
    cmp -s "$o/$1.zel5" "$work/ref/now-bytes.zel5" || fail "file cipher ($1) wrote other bytes"
    rm -f "$o/$1.zel5"
}
job_file_decode() {
    rm -f "$o/$1.bin"
    timed "file decode $1" "$work/$1/file_bench" decode "$work/ref/now-bytes.zel5" "$o/$1" bytes
    cmp -s "$o/$1.bin" "$src" || fail "file decode ($1) did not give the file back"
    rm -f "$o/$1.bin"
}
job_text_cipher() {
    rm -f "$o/$1.txt"
    timed "text cipher $1" "$work/$1/file_bench" cipher "$src" "$o/$1" text
    cmp -s "$o/$1.txt" "$work/ref/now-text.txt" || fail "letters cipher ($1) wrote other bytes"
    rm -f "$o/$1.txt"
}
job_text_decode() {
    rm -f "$o/$1.bin"
    timed "text decode $1" "$work/$1/file_bench" decode "$work/ref/now-text.txt" "$o/$1" text
    cmp -s "$o/$1.bin" "$src" || fail "letters decode ($1) did not give the file back"
    rm -f "$o/$1.bin"
}
job_tree_cipher() {
    fresh_folder "$o/$1-tree"
    timed "tree cipher $1" "$work/$1/folder_bench" cipher "$tree" "$o/$1-tree"
    diff -r -q "$o/$1-tree/tree" "$work/ref/now-tree/tree" > /dev/null || fail "tree cipher ($1) wrote other files"
    rm -rf "$o/$1-tree"
}
job_tree_decode() {
    fresh_folder "$o/$1-tree"
    timed "tree decode $1" "$work/$1/folder_bench" decode "$work/ref/now-tree/tree" "$o/$1-tree"
    diff -r -q "$o/$1-tree/tree" "$tree" > /dev/null || fail "tree decode ($1) did not give the tree back"
    rm -rf "$o/$1-tree"
}
# Peers: their outputs were checked once on the references; here only their size is.
job_dd() {
    rm -f "$o/dd.bin"
    timed "dd bs=1M" dd if="$src" of="$o/dd.bin" bs=1M
    [ "$(size_of "$o/dd.bin")" = "$(size_of "$src")" ] || fail "dd copied a part"
    rm -f "$o/dd.bin"
}
job_cp() {
    rm -f "$o/cp.bin"
    timed "cp" cp "$src" "$o/cp.bin"
    [ "$(size_of "$o/cp.bin")" = "$(size_of "$src")" ] || fail "cp copied a part"
    rm -f "$o/cp.bin"
}
job_cp_text() {
    rm -f "$o/cp.txt"
    timed "cp text" cp "$work/ref/now-text.txt" "$o/cp.txt"
    [ "$(size_of "$o/cp.txt")" = "$(size_of "$work/ref/now-text.txt")" ] || fail "cp copied a part"
    rm -f "$o/cp.txt"
}
job_openssl_enc() {
    rm -f "$o/openssl.bin"
    timed "openssl enc" openssl enc -aes-256-ctr -pbkdf2 -pass "pass:$PASS" -in "$src" -out "$o/openssl.bin"
    [ "$(size_of "$o/openssl.bin")" -gt "$(size_of "$src")" ] || fail "openssl wrote a part"
    rm -f "$o/openssl.bin"
}
job_openssl_dec() {
    rm -f "$o/openssl.back"
    timed "openssl dec" openssl enc -d -aes-256-ctr -pbkdf2 -pass "pass:$PASS" \
        -in "$work/ref/openssl.bin" -out "$o/openssl.back"
    [ "$(size_of "$o/openssl.back")" = "$(size_of "$src")" ] || fail "openssl gave a part back"
    rm -f "$o/openssl.back"
}
job_age_enc() {
    rm -f "$o/age.bin"
    timed "age enc" age -r "$age_recipient" -o "$o/age.bin" "$src"
    [ "$(size_of "$o/age.bin")" -gt "$(size_of "$src")" ] || fail "age wrote a part"
    rm -f "$o/age.bin"
}
job_age_dec() {
    rm -f "$o/age.back"
    timed "age dec" age -d -i "$work/age-key.txt" -o "$o/age.back" "$work/ref/age.bin"
    [ "$(size_of "$o/age.back")" = "$(size_of "$src")" ] || fail "age gave a part back"
    rm -f "$o/age.back"
}
job_cp_r() {
    fresh_folder "$o/cp-tree"
    timed "cp -r" cp -r "$tree" "$o/cp-tree/tree"
    [ -d "$o/cp-tree/tree" ] || fail "cp -r copied nothing"
    rm -rf "$o/cp-tree"
}
job_gpgtar_enc() {
    rm -f "$o/tree.gpg"
    timed "gpgtar enc" gpgtar --symmetric --directory "$work/in" --output "$o/tree.gpg" \
        --gpg-args "$gpg_args --compress-algo none --cipher-algo AES256" tree
    [ "$(size_of "$o/tree.gpg")" -ge "$(size_of "$work/ref/tree.gpg")" ] || fail "gpgtar wrote a part"
    rm -f "$o/tree.gpg"
}
job_gpgtar_dec() {
    fresh_folder "$o/gpg-tree"
    timed "gpgtar dec" gpgtar --decrypt --directory "$o/gpg-tree" --gpg-args "$gpg_args" "$work/ref/tree.gpg"
    [ -d "$o/gpg-tree/tree" ] || fail "gpgtar gave no tree back"
    rm -rf "$o/gpg-tree"
}

# The sealed jobs, of this tree only. A sealed output of Orvane's is opened by age -d, and what
# Orvane opens is age's sealed file.
job_sealed_seal() { # key, input, the output without ".age"
    rm -f "$3.age"
    timed "$1" "$work/now/file_bench" cipher "$2" "$3" sealed
    age_opens "$3.age" "$o/check.bin" "$2"
    rm -f "$3.age"
}
job_sealed_open() { # key, age's sealed file, the output, the input it must equal
    rm -f "$3"
    timed "$1" "$work/now/file_bench" decode "$2" "$3" sealed
    cmp -s "$3" "$4" || fail "$1 did not give the input back"
    rm -f "$3"
}
job_sealed_file_seal() { job_sealed_seal "sealed file seal now" "$src" "$o/now-sealed"; }
job_sealed_file_open() { job_sealed_open "sealed file open now" "$work/ref/age-sealed.age" "$o/now.back" "$src"; }
job_sealed_empty_seal() { job_sealed_seal "sealed empty seal now" "$empty" "$o/now-empty"; }
job_sealed_empty_open() { job_sealed_open "sealed empty open now" "$work/ref/age-empty.age" "$o/now.back" "$empty"; }
job_sealed_tree_seal() {
    fresh_folder "$o/now-stree"
    timed "sealed tree seal now" "$work/now/folder_bench" cipher "$tree" "$o/now-stree" sealed
    check_sealed_archive "$o/now-stree/tree.tar.age"
    rm -rf "$o/now-stree"
}
# The folder holding only the file, sealed; restored by Orvane, it must give the file back.
job_sealed_onefile_seal() {
    fresh_folder "$o/now-onefile"
    timed "sealed one-file folder seal now" "$work/now/folder_bench" cipher "$onefile" "$o/now-onefile" sealed
    fresh_folder "$o/check-tree"
    "$work/now/folder_bench" decode "$o/now-onefile/onefile.tar.age" "$o/check-tree" sealed > /dev/null ||
        fail "Orvane could not restore the sealed folder of the file"
    cmp -s "$o/check-tree/onefile/src.bin" "$src" || fail "the sealed folder of the file did not give it back"
    rm -rf "$o/now-onefile" "$o/check-tree"
}
job_sealed_tree_open() {
    fresh_folder "$o/now-stree"
    timed "sealed tree open now" "$work/now/folder_bench" decode "$work/ref/now-stree/tree.tar.age" "$o/now-stree" \
        sealed
    diff -r -q "$o/now-stree/tree" "$tree" > /dev/null || fail "sealed tree open did not give the tree back"
    rm -rf "$o/now-stree"
}
job_age_seal() { # key, input
    rm -f "$o/age.age"
    timed "$1" "${age_pty[@]}" -p -o "$o/age.age" "$2"
    [ "$(size_of "$o/age.age")" -gt "$(size_of "$2")" ] || fail "$1 wrote a part"
    rm -f "$o/age.age"
}
# --- Sealed folders against tar and age -----------------------------------------------------------
# The folder sealed as one archive against the same archive made by the standard tools:
# "tar c | age -p" and "age -d | tar x", the tar stream going through a FIFO (age reads its
# passphrase from the terminal bench/age-pty.py gives it, so its input is a named file). Their
# outputs are checked as Orvane's are: age -d | tar x gives the tree back, and what tar and age
# sealed restores in Orvane.
sealed_folder_peer_jobs() {
    job_tar_age_p() {
        rm -f "$o/peer-tree.tar.age" "$o/tar.fifo"
        mkfifo "$o/tar.fifo"
        timed "tar c | age -p" bash -c 'tar cf "$1" -C "$2" tree & t=$!; "${@:4}" -p -o "$3" "$1"; a=$?
            wait "$t" || exit 1; exit "$a"' _ "$o/tar.fifo" "$(dirname "$tree")" "$o/peer-tree.tar.age" "${age_pty[@]}"
        rm -f "$o/tar.fifo"
        [ -s "$o/peer-tree.tar.age" ] || fail "tar c | age -p wrote nothing"
        mv "$o/peer-tree.tar.age" "$work/ref/peer-tree.tar.age"
    }
    job_age_d_tar() {
        [ -e "$work/ref/peer-tree.tar.age" ] || job_tar_age_p
        fresh_folder "$o/peer-tree"
        rm -f "$o/tar.fifo"
        mkfifo "$o/tar.fifo"
        timed "age -d | tar x" bash -c 'tar xf "$1" -C "$2" & t=$!; "${@:4}" -d -o "$1" "$3"; a=$?
            wait "$t" || exit 1; exit "$a"' _ "$o/tar.fifo" "$o/peer-tree" "$work/ref/peer-tree.tar.age" "${age_pty[@]}"
        rm -f "$o/tar.fifo"
        diff -r -q "$o/peer-tree/tree" "$tree" > /dev/null || fail "age -d | tar x did not give the tree back"
        fresh_folder "$o/peer-tree"
        "$work/now/folder_bench" decode "$work/ref/peer-tree.tar.age" "$o/peer-tree" sealed > /dev/null ||
            fail "Orvane could not restore what tar c | age -p made"
        diff -r -q "$o/peer-tree/tree" "$tree" > /dev/null || fail "Orvane's restore of tar c | age -p differs"
        rm -rf "$o/peer-tree"
    }
}
sealed_folder_peer_jobs
# Orvane's sealed folder / the standard tools', on the medians of this phase.
report_sealed_folder_peers() {
    [ -n "${times[sealed tree seal now]:-}" ] && [ -n "${times[tar c | age -p]:-}" ] || return 0
    echo "  sealed folder, Orvane / the standard tools (wall seconds, median):"
    local what job key
    for what in "seal|tar c | age -p" "open|age -d | tar x" "seal|cp -r" "open|cp -r"; do
        job=${what%%|*}
        key=${what#*|}
        printf "  %-34s %-10s %s\n" "sealed folder $job / $key" \
            "$(ratio "$(median "sealed tree $job now")" "$(median "$key")")" \
            "($(median "sealed tree $job now") s / $(median "$key") s)"
    done
}

job_age_open() { # key, sealed file, input
    rm -f "$o/age.back"
    timed "$1" "${age_pty[@]}" -d -o "$o/age.back" "$2"
    [ -e "$o/age.back" ] || : > "$o/age.back" # created at the first byte
    [ "$(size_of "$o/age.back")" = "$(size_of "$3")" ] || fail "$1 gave a part back"
    rm -f "$o/age.back"
}
job_age_p() { job_age_seal "age -p" "$src"; }
job_age_d() { job_age_open "age -d" "$work/ref/age-sealed.age" "$src"; }
job_age_p_empty() { job_age_seal "age -p empty" "$empty"; }
job_age_d_empty() { job_age_open "age -d empty" "$work/ref/age-empty.age" "$empty"; }

# One round's jobs, Orvane's and the peers' interleaved.
round_jobs=()
add_orvane() { local b; for b in "${builds[@]}"; do round_jobs+=("$1 $b"); done; }
if has_section file; then
    add_orvane job_file_cipher
    round_jobs+=(job_dd job_cp)
    [ $have_openssl = 0 ] || round_jobs+=(job_openssl_enc)
    add_orvane job_file_decode
    [ $have_age = 0 ] || round_jobs+=(job_age_enc)
    [ $have_openssl = 0 ] || round_jobs+=(job_openssl_dec)
    [ $have_age = 0 ] || round_jobs+=(job_age_dec)
fi
if has_section text; then
    add_orvane job_text_cipher
    round_jobs+=(job_cp_text)
    add_orvane job_text_decode
fi
if has_section tree; then
    add_orvane job_tree_cipher
    round_jobs+=(job_cp_r)
    [ $have_gpgtar = 0 ] || round_jobs+=(job_gpgtar_enc)
    add_orvane job_tree_decode
    [ $have_gpgtar = 0 ] || round_jobs+=(job_gpgtar_dec)
fi
if has_section sealed; then
    round_jobs+=(job_sealed_empty_seal job_age_p_empty job_sealed_empty_open job_age_d_empty)
    round_jobs+=(job_sealed_file_seal job_age_p job_sealed_onefile_seal)
    has_section file || round_jobs+=(job_dd job_cp)
    round_jobs+=(job_sealed_file_open job_age_d job_sealed_tree_seal)
    has_section tree || round_jobs+=(job_cp_r)
    round_jobs+=(job_sealed_tree_open job_tar_age_p job_age_d_tar)
fi

run_rounds() {
    local round i
    for ((round = 1; round <= ROUNDS; ++round)); do
        echo "  round $round of $ROUNDS" >&2
        if ((round % 2 == 1)); then
            for ((i = 0; i < ${#round_jobs[@]}; ++i)); do ${round_jobs[i]}; done
        else
            for ((i = ${#round_jobs[@]} - 1; i >= 0; --i)); do ${round_jobs[i]}; done
        fi
    done
}

# --- Figures -------------------------------------------------------------------------------------

# "median min max" in seconds of the milliseconds kept under a key, or nothing.
stats() {
    [ -n "${times[$1]:-}" ] || return 0
    tr ' ' '\n' <<< "${times[$1]}" | grep . | sort -n |
        awk '{ v[NR] = $1 } END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.3f %.3f %.3f\n", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}
median() { local s; s=$(stats "$1"); echo "${s%% *}"; }
cell() {
    local s m lo hi
    s=$(stats "$1")
    [ -n "$s" ] || { echo "-"; return; }
    read -r m lo hi <<< "$s"
    echo "$m ($lo-$hi)"
}
ratio() {
    if [ -n "$1" ] && [ -n "$2" ]; then
        awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
    else
        echo "-"
    fi
}
# "<= target met" or "<= target MISSED" for a ratio of the medians under the keys $3 and $4; the
# verdict is marked as within the noise when the min-max ranges of the two keys overlap.
verdict() { # ratio target key key
    [[ $1 =~ ^[0-9.]+$ ]] && [ -n "$2" ] || return 0
    local a b
    a=$(stats "$3")
    b=$(stats "$4")
    awk -v r="$1" -v t="$2" -v a="$a" -v b="$b" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        printf "<= %.2f %s%s", t, (r <= t ? "met" : "MISSED"),
            (x[2] <= y[3] && y[2] <= x[3] ? " (ranges overlap)" : "") }'
}
# The median of a list of milliseconds, or nothing.
median_ms() {
    tr ' ' '\n' <<< "$1" | grep . | sort -n |
        awk '{ v[NR] = $1 } END { if (NR) printf "%d", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Where the time of the key $1 went (medians): user and system CPU seconds, the system's share of
# them, and the cores they kept busy over the wall time. A high system share points at the copies
# and calls of the reads and writes, few busy cores at waiting or at a machine busy with other work.
hint() {
    local u s w
    u=$(median_ms "${users[$1]:-}")
    s=$(median_ms "${systems[$1]:-}")
    w=$(median_ms "${times[$1]:-}")
    [ -n "$u" ] && [ -n "$s" ] && [ -n "$w" ] || return 0
    awk -v u="$u" -v s="$s" -v w="$w" -v k="$1" 'BEGIN { c = u + s
        printf "      hint: %-24s user %.2f s, system %.2f s (%.0f %% of its CPU), %.2f cores busy\n",
            k, u / 1000, s / 1000, (c > 0 ? 100 * s / c : 0), (w > 0 ? c / w : 0) }'
}
mib() { [ -n "${peaks[$1]:-}" ] && awk -v k="${peaks[$1]}" 'BEGIN { printf "%.1f", k / 1024 }' || echo "-"; }

# Orvane job | peer | the target of now / peer on all cores (none: only shown).
ratio_rows=(
    "file cipher|dd bs=1M|1.15" "file decode|dd bs=1M|1.15" "file cipher|cp|1.2" "file decode|cp|1.2"
    "file cipher|openssl enc|" "file decode|openssl dec|"
    "file cipher|age enc|" "file decode|age dec|"
    "text cipher|cp text|2" "text decode|cp text|2"
    "tree cipher|cp -r|0.8" "tree decode|cp -r|0.8"
    "tree cipher|gpgtar enc|0.6" "tree decode|gpgtar dec|0.6"
    "sealed file seal|age -p|0.5" "sealed file open|age -d|0.5"
    "sealed empty seal|age -p empty|" "sealed empty open|age -d empty|"
    "sealed file seal|cp|" "sealed file open|cp|" "sealed tree seal|cp -r|" "sealed tree open|cp -r|"
)

# The milliseconds of every round of the key $1 plus $3/$4 (1.5 unless given) x those of the key
# $2 in the same round (both jobs run once a round).
bound_times() {
    local -a a c
    local i out="" num=${3:-3} den=${4:-2}
    read -r -a a <<< "${times[$1]:-}"
    read -r -a c <<< "${times[$2]:-}"
    for ((i = 0; i < ${#a[@]} && i < ${#c[@]}; ++i)); do out+="$((a[i] + c[i] * num / den)) "; done
    echo "$out"
}
# The difference of the medians of the keys $1 and $2.
median_minus() {
    [ -n "$(median "$1")" ] && [ -n "$(median "$2")" ] || return 0
    awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a - b }'
}

# The sealed part of a phase's tables ($1 is 1 for the one-core phase): the payload alone, the
# tree against one scrypt plus 1.5 x cp -r, and the peak memory for the two sizes.
report_sealed() {
    local one_core=$1 job key what ours theirs r target
    [ -n "${times[sealed file seal now]:-}" ] || return 0
    [ "$one_core" = 1 ] ||
        echo "  (the 0.50 x age target is stated for a 4 GiB file; this one is $SIZE_MIB MiB)"
    echo "  sealed, the payload alone (median of the file minus median of the empty file), Orvane / age:"
    for what in "seal|age -p" "open|age -d"; do
        IFS='|' read -r job key <<< "$what"
        ours=$(median_minus "sealed file $job now" "sealed empty $job now")
        theirs=$(median_minus "$key" "$key empty")
        r=$(ratio "$ours" "$theirs")
        # A difference at or below zero is only the noise of two timings of about one scrypt.
        awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a > 0 && b > 0) }' || r="-"
        printf "  %-34s %-10s %s\n" "sealed file $job / $key" "$r" "($ours s / $theirs s)"
    done
    if [ -n "${times[dd bs=1M]:-}" ]; then
        echo "  sealed file / (one scrypt + 1.2 x dd bs=1M), one scrypt being Orvane's seal or open of the empty file:"
        for job in seal open; do
            times[dd bound $job]=$(bound_times "sealed empty $job now" "dd bs=1M" 6 5)
            target=1.00
            r=$(ratio "$(median "sealed file $job now")" "$(median "dd bound $job")")
            [ "$one_core" != 1 ] || target=""
            local v
            v=$(verdict "$r" "$target" "sealed file $job now" "dd bound $job")
            printf "  %-34s %-10s %-24s %s\n" "sealed file $job / bound" "$r" "bound $(cell "dd bound $job")" "$v"
            [[ $v != *MISSED* ]] || hint "sealed file $job now"
        done
    fi
    if [ -n "${times[sealed tree seal now]:-}" ] && [ -n "${times[cp -r]:-}" ]; then
        echo "  sealed folder / (one scrypt + 0.8 x cp -r to seal, + 1.2 x cp -r to restore), one scrypt" \
            "being Orvane's seal or open of the empty file:"
        for job in seal open; do
            times[bound $job]=$(bound_times "sealed empty $job now" "cp -r" "$([ $job = seal ] && echo 8 || echo 12)" 10)
            target=1.00
            r=$(ratio "$(median "sealed tree $job now")" "$(median "bound $job")")
            [ "$one_core" != 1 ] || target=""
            printf "  %-34s %-10s %-24s %s\n" "sealed tree $job / bound" "$r" "bound $(cell "bound $job")" \
                "$(verdict "$r" "$target" "sealed tree $job now" "bound $job")"
        done
    fi
    if [ -n "${times[sealed one-file folder seal now]:-}" ]; then
        echo "  a folder holding only the $SIZE_MIB MiB file, sealed, / that file sealed alone:"
        r=$(ratio "$(median "sealed one-file folder seal now")" "$(median "sealed file seal now")")
        target=1.10
        [ "$one_core" != 1 ] || target=""
        printf "  %-34s %-10s %s\n" "sealed one-file folder / file" "$r" \
            "$(verdict "$r" "$target" "sealed one-file folder seal now" "sealed file seal now")"
    fi
    report_sealed_folder_peers
    if [ ${#sealed_memory[@]} = 2 ]; then
        echo "  sealed folder peak memory, MiB, of 10 files / of 100000 empty and small files (measured once):"
        r=$(ratio "${sealed_memory[1]}" "${sealed_memory[0]}")
        printf "  %-34s %-24s %s\n" "sealed folder 10 / 100000 files" \
            "$(awk -v a="${sealed_memory[0]}" -v b="${sealed_memory[1]}" 'BEGIN { printf "%.1f / %.1f", a / 1024, b / 1024 }')" \
            "$(awk -v r="$r" 'BEGIN { printf "ratio %.2f, <= 1.05 %s", r, (r <= 1.05 ? "met" : "MISSED") }')"
    fi
    echo "  sealed peak memory, MiB, of the empty file / of the $SIZE_MIB MiB file:"
    for what in "seal|age -p" "open|age -d"; do
        IFS='|' read -r job key <<< "$what"
        printf "  %-34s %-24s %s\n" "sealed $job / $key" \
            "$(mib "sealed empty $job now") / $(mib "sealed file $job now")" "$(mib "$key empty") / $(mib "$key")"
    done
}

# Prints the tables of one phase; $1 names it, $2 is 1 for the one-core phase, $3 is the load
# average when it started.
report() {
    local title=$1 one_core=$2 load=$3 job key
    echo
    echo "== $title: median wall seconds of $ROUNDS rounds (min-max) =="
    local base_head="-"
    [ -z "$base_label" ] || base_head="baseline $base_label"
    echo "  load average (1, 5, 15 min) before / after: $load / $(cut -d' ' -f1-3 /proc/loadavg)"
    printf "  %-30s %-24s %-24s %-8s %-15s %s\n" "Orvane job" "now $now_label" "$base_head" "now/base" \
        "RSS MiB now/base" "${one_core:+target (now/base)}"
    for job in "file cipher" "file decode" "text cipher" "text decode" "tree cipher" "tree decode" \
        "sealed empty seal" "sealed empty open" "sealed file seal" "sealed file open" \
        "sealed one-file folder seal" "sealed tree seal" "sealed tree open"; do
        [ -n "${times[$job now]:-}" ] || continue
        local r target=""
        r=$(ratio "$(median "$job now")" "$(median "$job base")")
        [ "$one_core" != 1 ] || target=$(verdict "$r" 1.00 "$job now" "$job base")
        printf "  %-30s %-24s %-24s %-8s %-15s %s\n" "$job" "$(cell "$job now")" "$(cell "$job base")" \
            "$r" "$(mib "$job now") / $(mib "$job base")" "$target"
    done
    printf "  %-30s %-24s %s\n" "peer" "seconds" "RSS MiB"
    for key in "dd bs=1M" "cp" "openssl enc" "openssl dec" "age enc" "age dec" "cp text" "cp -r" "gpgtar enc" "gpgtar dec" \
        "age -p empty" "age -d empty" "age -p" "age -d"; do
        [ -n "${times[$key]:-}" ] || continue
        printf "  %-30s %-24s %s\n" "$key" "$(cell "$key")" "$(mib "$key")"
    done
    echo "  ratios of the medians, Orvane / peer:"
    local target_head="target (now)"
    [ "$one_core" != 1 ] || target_head=""
    printf "  %-34s %-10s %-10s %s\n" "" "now" "baseline" "$target_head"
    local row
    for row in "${ratio_rows[@]}"; do
        IFS='|' read -r job key target <<< "$row"
        [ -n "${times[$job now]:-}" ] && [ -n "${times[$key]:-}" ] || continue
        local rn rb
        rn=$(ratio "$(median "$job now")" "$(median "$key")")
        rb=$(ratio "$(median "$job base")" "$(median "$key")")
        [ "$one_core" != 1 ] || target=""
        local v
        v=$(verdict "$rn" "$target" "$job now" "$key")
        printf "  %-34s %-10s %-10s %s\n" "$job / $key" "$rn" "$rb" "$v"
        if [[ $v == *MISSED* ]]; then
            hint "$job now"
            hint "$key"
        fi
    done
    report_sealed "$one_core"
}

echo
echo "Orvane vs peers on $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'))"
has_section file && echo "  file: $SIZE_MIB MiB of random bytes, strength 5; byte form (.zel5)"
has_section text && echo "  text: the same file in the letters form, $(size_of "$work/ref/now-text.txt") bytes of text"
has_section sealed && echo "  sealed: the $SIZE_MIB MiB file, an empty file, the tree and a folder holding only the file in" \
    "the age format (scrypt work factor 18), this tree only; age -p / age -d typed on a pseudo-terminal by bench/age-pty.py"
has_section tree || has_section sealed && echo "  tree: $FILES files of 1-20 KB in $FOLDERS folders, $(du -s -b --apparent-size "$tree" | cut -f1) bytes"
echo "  work folder on $(df --output=fstype "$work" | tail -n 1 | tr -d ' '), inputs in the page cache; sync before every job"
has_section file || has_section text || has_section tree &&
    echo "  peers: openssl enc -aes-256-ctr -pbkdf2, age -r (X25519 recipient), gpgtar --symmetric" \
        "(AES256, --compress-algo none, gpg's default passphrase stretching)"
for note in "${notes[@]}"; do echo "  note: $note"; done

# Reads every input and reference once so that the first round finds them in the page cache.
warm_inputs() {
    find "$work/in" "$work/ref" -type f -exec cat {} + > /dev/null
}
if [[ ,$CORES, == *,all,* ]]; then
    echo "timing on all cores" >&2
    warm_inputs
    pin=()
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    run_rounds
    report "all cores ($(nproc))" "" "$load"
fi
if [[ ,$CORES, == *,one,* ]]; then
    echo "timing on one core (taskset -c 0)" >&2
    times=() peaks=() users=() systems=()
    warm_inputs
    pin=(taskset -c 0)
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    run_rounds
    report "one core (taskset -c 0)" 1 "$load"
fi
