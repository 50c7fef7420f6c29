// Writes the sample into a folder: lincdb.ini, the definition and profile
// files and empty ISAM files through the test fixture, then each Ispec's
// records through the access layer, laid out by the table descriptor that the
// driver's dictionary builds from the files just written.
#pragma once

#include <string>

#include "samples/sample.h"

namespace sample {

// Removes the files an earlier run wrote for these databases, and nothing else.
void remove_written(const std::string& root, const Sample& sample);

// False with a message naming what failed (a record file line, or the
// engine's error number).
bool write_sample(const std::string& root, const Sample& sample, std::string* error);

}  // namespace sample
