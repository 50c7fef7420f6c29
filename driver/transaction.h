// Transactions. The driver keeps no transaction state: every change reaches
// the files when it is made. A commit matters only to a connection that
// deletes records physically: it closes every cached file, releasing the
// record locks the connection holds.
#pragma once

#include "frame/sqi.h"

namespace driver {

inline constexpr int kCommit = 0;

int start_transaction(SQIINFO* dh);
int end_transaction(SQIINFO* dh, int mode);

}  // namespace driver
