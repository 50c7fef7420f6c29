// The bundled sample database as reviewable text, read into the test
// fixture's database values and one record file per Ispec.
//
// Layout of the sample folder (directories in lincdb.ini are relative to it):
//   lincdb.ini               [DB] sections, DBPATH=<defs>, <ISPEC>=<data>
//   <defs>/_<ISPEC>.dfn      definition file as LINC writes it
//   <defs>/_<ISPEC>_p.dfn    profile file as LINC writes it
//   <data>/_<ISPEC>.txt      records: "#" comment lines; the first other line
//                            names columns, separated by "|"; each later line
//                            is one record, the column texts in that order
#pragma once

#include <string>
#include <vector>

#include "tests/fixture/linc.h"

namespace sample {

struct RecordFile {
    std::string path;  // for messages
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> line_numbers;  // of each row in the file
};

struct Sample {
    std::vector<fixture::Database> databases;
    // records[d][i] belongs to databases[d].ispecs[i]
    std::vector<std::vector<RecordFile>> records;
};

// False with a message naming the file (and line) that could not be used.
bool read_sample(const std::string& folder, Sample* out, std::string* error);

}  // namespace sample
