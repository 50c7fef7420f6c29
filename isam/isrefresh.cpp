#include "isam/isrefresh.h"

#include <algorithm>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isfree.h"
#include "isam/isidxio.h"
#include "isam/issystem.h"
#include "isam/isvar.h"

namespace isam {

namespace {

void store_counters(IsamFile& file) {
    std::uint8_t* d = file.dictionary.data();
    store4(d + kDictFreeRecordHead, file.record_free.head);
    store4(d + kDictFreeNodeHead, file.node_free.head);
    store4(d + kDictHighestRecord, file.record_free.highest);
    store4(d + kDictHighestNode, file.node_free.highest);
    store4(d + kDictChangeCounter, file.change_count);
    store4(d + kDictUniqueId, file.unique_id);
}

}  // namespace

void read_dictionary(IsamFile& file) {
    read_node(file, 1, file.dictionary.data());
    const std::uint8_t* d = file.dictionary.data();
    file.record_free.head = load4(d + kDictFreeRecordHead);
    file.node_free.head = load4(d + kDictFreeNodeHead);
    file.record_free.highest = load4(d + kDictHighestRecord);
    file.node_free.highest = load4(d + kDictHighestNode);
    file.unique_id = load4(d + kDictUniqueId);
}

void refresh(IsamFile& file) {
    read_dictionary(file);
    std::uint32_t counter = load4(file.dictionary.data() + kDictChangeCounter);
    if (counter == file.change_count) return;
    file.change_count = counter;
    discard_free_lists(file, kDiscardAll);
    discard_indexes(file, kDiscardAll);
    file.fragments.reload = true;
    file.audit_copy[0] = 0;
    file.audit_copy[1] = 0;
}

void write_back(IsamFile& file) {
    flush_held_nodes(file);
    flush_indexes(file);
    flush_free_lists(file);
    ++file.change_count;
    store_counters(file);
    write_node(file, 1, file.dictionary.data());
}

void discard_unwritten(IsamFile& file) {
    discard_free_lists(file, 0);
    discard_indexes(file, 0);
    discard_held_nodes(file);
    file.fragments.reload = true;
    file.audit_copy[0] = 0;
    file.audit_copy[1] = 0;
    file.audit_pending.clear();
    close_kind(file, FileKind::kAudit);
    // The change counter stays as the handle last knew it: the operation may
    // have failed before its refresh, and another program may have changed
    // the file since, so the clean nodes kept here may be stale. A mismatch
    // at the next refresh costs one full discard.
    if (file.index_fd != platform::kNoFile) read_dictionary(file);
}

}  // namespace isam
