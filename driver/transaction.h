// Transactions. Every change reaches the files when it is made; the driver
// only notes that a transaction is open, so that the definition files are
// checked once in it rather than at every row's call. A commit matters
// otherwise only to a connection that deletes records physically: it closes
// every cached file, releasing the record locks the connection holds.
#pragma once

#include "frame/sqi.h"

namespace driver {

inline constexpr int kCommit = 0;

int start_transaction(SQIINFO* dh);
int end_transaction(SQIINFO* dh, int mode);

}  // namespace driver
