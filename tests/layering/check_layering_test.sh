#!/usr/bin/env bash
# The layering check (scripts/check-layering.sh) on a small tree: it passes the tree that keeps to
# the layers and fails each way of parting from them, the rows inside platform/posix included.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layering.sh"
source "$(dirname "$0")/../support/check_on_tree.sh"

# A tree of a few files per layer, each including only what it may.
reset() {
    rm -rf "${tree:?}"/*
    mkdir -p "$tree/engine" "$tree/platform/posix" "$tree/operations" "$tree/notebook"
    printf '#pragma once\n' >"$tree/engine/Core.h"
    printf '#pragma once\n#include <string>\n' >"$tree/platform/posix/Paths.h"
    printf '#pragma once\n#include "platform/posix/Paths.h"\n#include "platform/posix/SystemError.h"\n' \
        >"$tree/platform/posix/Directory.h"
    printf '#pragma once\n#include "platform/posix/Paths.h"\n#include "engine/Core.h"\n' \
        >"$tree/platform/posix/FileSystem.h"
    printf '#include "platform/posix/FileSystem.h"\n#include "platform/posix/Directory.h"\n' \
        >"$tree/platform/posix/FileSystem.cpp"
    printf '#pragma once\n#include "platform/posix/Directory.h"\n#include "platform/posix/FileSystem.h"\n' \
        >"$tree/platform/posix/StagedOutput.h"
    printf '#include "platform/posix/StagedOutput.h"\n#include "engine/Core.h"\n' >"$tree/operations/Op.cpp"
    printf '#include "operations/Op.h"\n' >"$tree/notebook/NotebookStorage.cpp"
}

reset
expect pass "the tree that keeps to the layers"
reset
printf '#include "platform/posix/IniFile.h"\n#include "platform/posix/StagedOutput.h"\n' \
    >"$tree/platform/posix/Settings.cpp"
expect pass "a new platform unit above every row, using units below it"
reset
printf '#include "platform/posix/FileSystem.h"\n' >>"$tree/platform/posix/Directory.h"
expect fail "a platform unit including one of a higher row (a circle)"
reset
printf '#include "platform/posix/StagedOutput.h"\n' >>"$tree/platform/posix/Paths.h"
expect fail "the lowest platform unit including the highest"
reset
printf '#include "platform/posix/CodeFile.h"\n' >"$tree/platform/posix/IniFile.cpp"
expect fail "two platform units of one row using each other"
reset
printf '#include "operations/Op.h"\n' >>"$tree/platform/posix/FileSystem.cpp"
expect fail "a lower library including a higher one"
reset
printf '#include <QString>\n' >>"$tree/operations/Op.cpp"
expect fail "Qt in a Qt-free library"
reset
printf '#include <openssl/evp.h>\n' >>"$tree/operations/Op.cpp"
expect fail "OpenSSL outside sealed/"
reset
printf '#include "notebook/Unit5.h"\n' >>"$tree/notebook/NotebookStorage.cpp"
expect fail "a window included by its folder's library"

finish "the layering check passes the tree that keeps to the layers and fails each way of parting from them"
