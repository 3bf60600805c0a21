#pragma once

#include "sqlite.hpp"

namespace vantorel::catalog::rename {

// Settles what a batch rename that was stopped half-way left in its journal, file by file: a file
// found under its new name and no longer under its old one takes the new name in its rows (and its
// unshared sidecar follows it); any other entry is dropped. Then the journal is empty. Nothing to
// settle costs one read.
sql::Result<void> settle_journal(sql::Connection& conn);

}  // namespace vantorel::catalog::rename
