// Fuzz target for what a connection reads: the connection string and
// lincdb.ini with the profile file it names. The input is the connection
// string, a line "%%", the text of lincdb.ini (every "@" in it stands for the
// target's folder), a line "%%", then the profile file of the Ispec FUZZ in
// that folder. The target parses the string, checks the list against it, points
// INI at the folder and connects through the driver, lists every table of the
// database list and disconnects. The completed connection string the driver
// hands back must parse into its seven attributes again, whatever the values
// given. A broken promise aborts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/sqi.h"
#include "support/support.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

constexpr const char* kCompleted[] = {"INI",  "OVERRIDE", "PROFILEVIS", "FLAGS",
                                      "DATE", "DBNAME",   "MAXIDX"};

void require(bool promise) {
    if (!promise) std::abort();
}

std::int32_t no_host(std::int32_t, void*) {
    return 0;
}

bool same_keyword(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// Every keyword looks up the value of its first pair.
void check_list(const NvAttrList* list) {
    int count = attribute_count(list);
    for (int i = 0; i < count; ++i) {
        const char* keyword = nullptr;
        const char* value = nullptr;
        require(attribute_at(list, i, &keyword, &value) == 0);
        int first = 0;
        const char* k = nullptr;
        const char* v = nullptr;
        while (attribute_at(list, first, &k, &v) == 0 && !same_keyword(k, keyword)) ++first;
        require(first <= i && get_attribute_value(list, keyword) == v);
    }
}

// The driver's completed string holds its seven attributes and no more.
void check_completed(const char* text) {
    NvMemory* mem = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    require(parse_connection_string(&list, mem, text, -3, 0, 0) == 0);
    require(attribute_count(list) == static_cast<int>(std::size(kCompleted)));
    for (int i = 0; i < attribute_count(list); ++i) {
        const char* keyword = nullptr;
        const char* value = nullptr;
        attribute_at(list, i, &keyword, &value);
        require(std::strcmp(keyword, kCompleted[i]) == 0);
    }
    nv_mem_release_handle(mem);
}

// Fetches every row of the table listing, every column as text.
void list_tables(SQIINFO* dh) {
    SqiIterator* it = SQIOpenIterator(nullptr, dh);
    if (it == nullptr) return;
    if (SQITables(it, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) == SQI_SUCCESS) {
        for (int rows = 0; rows < 1000 && SQIFetch(it) == SQI_SUCCESS; ++rows) {
            for (int col = 0; col < 5; ++col) {
                char text[64];
                std::int32_t length = 0;
                SQIGetData(it, col, 1, text, sizeof text, &length);
            }
        }
    }
    SQICloseIterator(it);
}

void connect(const NvAttrList* list) {
    SQIINFO* dh = nullptr;
    if (SQIOpen(nullptr, &dh, no_host, "") != SQI_SUCCESS) return;
    char completed[2048];
    int result = SQIConnect(dh, list, nullptr, completed, sizeof completed);
    if (result == SQI_SUCCESS || result == SQI_SUCCESS_WITH_INFO) {
        check_completed(completed);
        list_tables(dh);
        SQIDisconnect(dh);
    }
    SQIClose(dh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = fuzz::scratch_folder();
    fuzz::Input in{data, size};
    std::string connection(fuzz::take_part(in));
    std::string ini(fuzz::take_part(in));
    std::string_view profiles = fuzz::take_part(in);
    for (std::size_t at = ini.find('@'); at != std::string::npos; at = ini.find('@', at)) {
        ini.replace(at, 1, folder);
        at += folder.size();
    }
    fuzz::replace_file(folder + "/lincdb.ini", ini.data(), ini.size());
    fuzz::replace_file(folder + "/_FUZZ_p.dfn", profiles.data(), profiles.size());

    NvMemory* mem = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    int length = static_cast<int>(std::min<std::size_t>(connection.size(), 1 << 20));
    if (parse_connection_string(&list, mem, connection.data(), length, 0, 0) == 0) {
        check_list(list);
        if (modify_connection_string(&list, "INI", folder.c_str(), mem) != 0)
            require(append_pair(&list, "INI", folder.c_str(), mem) == 0);
        require(get_attribute_value(list, "ini") != nullptr &&
                folder == get_attribute_value(list, "INI"));
        check_list(list);
        connect(list);
    }
    nv_mem_release_handle(mem);
    return 0;
}
