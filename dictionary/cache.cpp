/*
 * Lends table descriptors to iterators and keeps them, with their ISAM files open, for the next
 * statement. open_table first goes through find_or_load, which empties the caller's slot, resolves
 * the name, then borrows an idle descriptor or builds and adds one. Slots point at heap
 * descriptors owned by the elements, so they stay valid when the array grows or a descriptor moves
 * to the retired list. give_back must end each loan, as an element in use is neither borrowed nor
 * evicted.
 */
#include "dictionary/cache.h"

#include "dictionary/textlines.h"
#include "isam/isam.h"
#include "platform/platform.h"

namespace dictionary {

namespace {

constexpr int kFound = 0;
constexpr int kFailed = 3;

// Leaves isfd at -1, so closing again, as release does after close_all_files, has no effect.
void close_file(TableDescriptor& descriptor) {
    if (descriptor.isfd < 0) return;
    isam_close(descriptor.isfd);  // a failed close changes nothing here
    descriptor.isfd = -1;
}

void release(CacheElement& element) {
    if (element.descriptor) close_file(*element.descriptor);
    element.descriptor.reset();
    element.free = true;
    element.in_use = false;
    element.close_on_return = false;
}

// The element returned is still marked free; add claims it. With 64 elements all in use the array
// grows to 128 and element 64 is returned. Growing moves the elements, so no CacheElement
// reference may be kept across this call.
CacheElement& choose_element(Cache& cache) {
    CacheElement* oldest_idle = nullptr;
    for (CacheElement& element : cache.elements) {
        if (element.free) return element;
        if (!element.in_use &&
            (oldest_idle == nullptr || element.fill_time < oldest_idle->fill_time)) {
            oldest_idle = &element;
        }
    }
    if (oldest_idle != nullptr) {
        release(*oldest_idle);
        return *oldest_idle;
    }
    const std::size_t first_new = cache.elements.size();
    cache.elements.resize(first_new + kCacheGrowth);
    return cache.elements[first_new];
}

// Any difference counts, an older file time as well as a newer one.
bool definitions_changed(const TableDescriptor& descriptor) {
    return file_time(profile_file_path(*descriptor.ispec)) != descriptor.profile_file_time ||
           file_time(definition_file_path(*descriptor.ispec)) != descriptor.definition_file_time;
}

// The key descriptions are read once per open, so that planning a statement
// costs no key info call. A key that cannot be read is kept with no parts.
void read_keys(TableDescriptor& descriptor) {
    descriptor.keys.clear();
    DictionaryInfo info{};
    // Without the key count the list stays empty, and the open still succeeds.
    if (isam_keyinfo(descriptor.isfd, &info, 0) != 0) return;
    // The low 15 bits hold the count: 0x8002 gives 2 keys. Keys are numbered from 1 and stored
    // from index 0.
    const int count = info.key_count & 0x7FFF;
    descriptor.keys.resize(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        KeyDescriptor& key = descriptor.keys[static_cast<std::size_t>(k - 1)];
        if (isam_keyinfo(descriptor.isfd, &key, k) != 0) key = KeyDescriptor{};
    }
}

// The lookup again, with the connection's own visibility.
int visible(const ConnectionState* connection, std::string_view schema,
            std::string_view table_name) {
    // find_or_load searches with kVisibleAll, so a table hidden from this connection is still
    // cached and lent; this second search decides the result alone.
    const TableMatch match =
        find_table(connection->databases, schema, table_name, connection->profile_visibility);
    return match.entry != nullptr ? kFound : kFailed;
}

// True when *checked_in says the check was already made in the connection's
// current transaction; otherwise notes that it is being made now.
bool checked(const ConnectionState* connection, std::uint64_t* checked_in) {
    // Number 0 means no transaction and is never taken as already checked, so outside a
    // transaction every call checks. In transaction 1 the first call finds 0, stores 1 and returns
    // false; the second returns true.
    if (connection->transaction != 0 && *checked_in == connection->transaction) return true;
    *checked_in = connection->transaction;
    return false;
}

}  // namespace

int borrow(Cache& cache, std::string_view catalog, std::string_view database_name,
           std::string_view ispec_name, int profile, TableDescriptor** table) {
    if (!catalog.empty()) return kFailed;
    for (CacheElement& element : cache.elements) {
        if (element.free || element.in_use) continue;
        const TableDescriptor& descriptor = *element.descriptor;
        if (descriptor.ispec->database_name == database_name &&
            descriptor.ispec->ispec_name == ispec_name && descriptor.profile_number == profile) {
            element.in_use = true;
            *table = element.descriptor.get();
            return kFound;
        }
    }
    return kFailed;
}

// The fill time is set here and not renewed by borrow, so eviction goes by when a descriptor was
// built, not by when it was last used.
void add(Cache& cache, std::unique_ptr<TableDescriptor> descriptor, TableDescriptor** table) {
    CacheElement& element = choose_element(cache);
    element.free = false;
    element.in_use = true;
    element.descriptor = std::move(descriptor);
    element.fill_time = platform::now_seconds();
    *table = element.descriptor.get();
}

void give_back(Cache& cache, TableDescriptor** table) {
    if (*table == nullptr) return;
    for (CacheElement& element : cache.elements) {
        if (!element.free && element.in_use && element.descriptor.get() == *table) {
            element.in_use = false;
            // close_all_files put off this close while the file was lent; the idle descriptor
            // stays cached and is reopened on demand.
            if (element.close_on_return) close_file(*element.descriptor);
            element.close_on_return = false;
            *table = nullptr;
            return;
        }
    }
    for (auto it = cache.retired.begin(); it != cache.retired.end(); ++it) {
        if (it->get() == *table) {
            // The file is closed first, because erasing the entry destroys the descriptor and its
            // handle with it.
            close_file(**it);
            cache.retired.erase(it);
            *table = nullptr;
            return;
        }
    }
}

void begin_transaction(ConnectionState* connection) {
    // The counter is not reset when a transaction ends, so marks left by an earlier transaction
    // cannot match a new one. The first number is 1, distinct from the initial marks of 0.
    connection->transaction = ++connection->transactions_begun;
}

void end_transaction(ConnectionState* connection) {
    connection->transaction = 0;
}

int find_or_load(ConnectionState* connection, std::string_view catalog, std::string_view schema,
                 std::string_view table_name, TableDescriptor** table) {
    // A slot that still holds a borrowed table would otherwise keep it in use
    // for the rest of the connection.
    give_back(connection->cache, table);
    const TableMatch match = find_table(connection->databases, schema, table_name, kVisibleAll);
    if (match.entry == nullptr) return kFailed;
    // The order matters: once the check is made in this transaction, the file time is not read
    // again.
    if (!checked(connection, &connection->ini_checked_in) &&
        file_time(lincdb_path(connection->ini_directory)) != connection->databases.ini_time) {
        connection->definitions_changed = true;
    }
    const IspecEntry& entry = *match.entry;
    if (borrow(connection->cache, catalog, entry.database_name, entry.ispec_name, match.profile,
               table) == kFound) {
        // The mark belongs to the descriptor, so each one is checked on its first borrowing in a
        // transaction. A newly built one is not marked.
        if (!checked(connection, &(*table)->checked_in) && definitions_changed(**table))
            connection->definitions_changed = true;
        return visible(connection, schema, table_name);
    }
    std::unique_ptr<TableDescriptor> descriptor;
    // A failed build returns before add, so no element is taken or evicted and the slot stays
    // empty.
    if (build_descriptor({connection->flags, connection->report.hf}, catalog, table_name,
                         match.entry, match.profile, &descriptor) != kFound) {
        return kFailed;
    }
    add(connection->cache, std::move(descriptor), table);
    return visible(connection, schema, table_name);
}

int open_table(ConnectionState* connection, std::string_view catalog, std::string_view schema,
               std::string_view table_name, int mode, TableDescriptor** table) {
    const int found = find_or_load(connection, catalog, schema, table_name, table);
    // A hidden table returns here unopened, yet the slot may hold its descriptor, which the caller
    // still has to give back.
    if (found != kFound) return found;
    TableDescriptor& descriptor = **table;
    if (descriptor.isfd >= 0) {
        // A file open for reading and asked for kOpenInsert fails both tests, so it is closed and
        // reopened with kOpenUpdate.
        if (descriptor.open_mode == mode || descriptor.open_mode == kOpenUpdate) return kFound;
        if (isam_close(descriptor.isfd) != 0) return kFailed;
        descriptor.isfd = -1;
    }
    // A table once written is opened for update, which serves reads and
    // inserts too: statements that mix them then keep one handle (and its
    // mappings) instead of reopening the files at every change of mode.
    const std::string base_name = isam_base_name(*descriptor.ispec);
    const int wanted = mode == kOpenRead ? kOpenRead : kOpenUpdate;
    int opened_as = wanted;
    descriptor.isfd = isam_open(base_name.c_str(), wanted);
    // Of the three modes only kOpenInsert differs from wanted. If this second try succeeds,
    // open_mode records insert, and a later read reopens the file.
    if (descriptor.isfd < 0 && wanted != mode) {
        opened_as = mode;  // files that may be written but not read
        descriptor.isfd = isam_open(base_name.c_str(), mode);
    }
    ++descriptor.operations;  // a new handle: no scan's position survives
    if (descriptor.isfd < 0) return kFailed;
    descriptor.open_mode = opened_as;
    read_keys(descriptor);
    return kFound;
}

void release_all(Cache& cache) {
    for (CacheElement& element : cache.elements) {
        if (element.in_use && element.descriptor) {
            // Moving the descriptor out first leaves release nothing to close. Its address is
            // unchanged, so give_back can still find it among the retired.
            cache.retired.push_back(std::move(element.descriptor));
        }
        if (!element.free) release(element);
    }
    cache.elements.clear();
}

// release_all may itself add to the retired list, so the loop has to follow it. Slots still
// holding a table must not be used afterwards.
Cache::~Cache() {
    release_all(*this);
    for (std::unique_ptr<TableDescriptor>& descriptor : retired) close_file(*descriptor);
}

void close_all_files(Cache& cache) {
    for (CacheElement& element : cache.elements) {
        if (element.free || !element.descriptor || element.descriptor->isfd < 0) continue;
        // Locks are released on lent files too, although their close waits for give_back.
        isam_release(element.descriptor->isfd);
        if (element.in_use)
            element.close_on_return = true;
        else
            close_file(*element.descriptor);
    }
}

}  // namespace dictionary
