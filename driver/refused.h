// Operations the driver refuses. Catalog listings it does not keep (column and
// table privileges, foreign and primary keys) give an empty result; schema
// changes, grants and the type listing fail with error code 1 ("IM001"). The
// exports that later parts of the driver fill answer the same way until then.
#pragma once

#include "frame/sqi.h"

namespace driver {

// Sets the iterator's empty flag: its first fetch reports no data. Result 0.
int refuse_empty(SqiIterator* vdi, const char* name);
// Posts error code 1 against the iterator's statement. Result 3.
int refuse(SqiIterator* vdi, const char* name);

}  // namespace driver
