// The files orvosample writes into a folder: lincdb.ini, the definition and
// profile files and the ISAM files of every Ispec.
#pragma once

#include <string>

#include "samples/sample.h"

namespace sample {

// Removes the files an earlier run wrote for these databases, and nothing else.
void remove_written(const std::string& root, const Sample& sample);

}  // namespace sample
