// SQIFetch: the next row of an iterator, chosen by the iterator's kind. An
// iterator whose empty flag is set, or whose kind is end, has no more rows.
#pragma once

#include "frame/sqi.h"

namespace query {

int fetch(SqiIterator* vdi);

}  // namespace query
