/*
 * Creates, resets, releases and closes the iterators that carry a statement, and words their
 * diagnostics. Reset and close both go through release_iterator, which returns the borrowed table
 * and profile descriptors to the cache of the iterator's connection; the iterator shares ownership
 * of that connection, so the cache is still there. Reset then moves a fresh iterator over the old
 * one, while close deletes it.
 */
#include "query/iterator.h"

#include <new>

#include "dictionary/cache.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "platform/platform.h"

namespace query {

namespace trace = frame::trace;

const char* kind_name(int kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) return info.name;
    }
    return nullptr;
}

bool is_end(int kind) {
    return kind == kEnd || kind == kEndOfSource;
}

bool holds_scan(const SqiIterator* vdi) {
    return vdi->table != nullptr &&
           (vdi->kind == kTableScan || vdi->kind == kRowidScan || vdi->kind == kDirectRowidRead);
}

SqiIterator* open_iterator(SqiHostHandle sh,
                           const std::shared_ptr<dictionary::ConnectionState>& connection) {
    constexpr char kName[] = "[SQIOpenIterator]";
    if (connection == nullptr) return nullptr;
    const frame::ReportContext* report = &connection->report;
    trace::line(report, trace::kEntry, "\n%s Entry\n", kName);
    trace::line(report, trace::kEntry, "%s sh = %p\n", kName, sh);
    trace::line(report, trace::kEntry, "%s dh = %p\n", kName, static_cast<void*>(connection.get()));
    auto* vdi = new (std::nothrow) SqiIterator;
    if (vdi == nullptr) return nullptr;
    vdi->sh = sh;
    vdi->connection = connection;
    trace::line(report, trace::kExit, "%s Exit with a handle %p\n", kName, static_cast<void*>(vdi));
    return vdi;
}

void report(const SqiIterator* vdi, int code, std::string_view text, const char* sqlstate) {
    frame::report_error(report_of(vdi), vdi->sh, code, text, sqlstate);
}

// The text takes its number from isam_last_error, so build it before another ISAM call can replace
// that value. Without a descriptor there is no base name and the text stays short.
std::string cannot_open_text(const dictionary::TableDescriptor* table) {
    std::string text = "Cannot open file";
    if (table == nullptr || table->ispec == nullptr) return text;
    return text + " " + platform::native_path(dictionary::isam_base_name(*table->ispec)) +
           " (.idx, .dat): ISAM error " + std::to_string(isam_last_error);
}

void release_iterator(SqiIterator* vdi) {
    // The result descriptor is the iterator's own; the cache gives back
    // nothing for it.
    dictionary::give_back(vdi->connection->cache, &vdi->table);
    dictionary::give_back(vdi->connection->cache, &vdi->profile);
    vdi->table = nullptr;
    vdi->result.reset();
    vdi->conditions.clear();
    vdi->stops.clear();
    vdi->ispecs.clear();
    vdi->listed.clear();
    vdi->entry.reset();
    // Assigning empty vectors gives up the buffers themselves; clear would keep their capacity.
    vdi->row = std::vector<char>();
    vdi->work = std::vector<char>();
}

// Back to the state of a new iterator: a reset iterator serves any later
// catalog call or query exactly like a fresh one.
void reset_iterator(SqiIterator* vdi) {
    // The borrowed descriptors must go back first, because the assignment below overwrites the
    // pointers to them.
    release_iterator(vdi);
    SqiIterator fresh;
    fresh.sh = vdi->sh;
    fresh.connection = vdi->connection;
    *vdi = std::move(fresh);
    trace::line(report_of(vdi), trace::kExit, "%s Exit\n", "[SQIResetIterator]");
}

void close_iterator(SqiIterator* vdi) {
    release_iterator(vdi);
    // The connection is still held here. The delete drops this iterator's share of it, so the
    // trace has to come first.
    trace::line(report_of(vdi), trace::kExit, "%s Exit with success\n", "[SQICloseIterator]");
    delete vdi;
}

}  // namespace query
