/*
 * Turns record changes into audit records in two stages. audit_event builds the header, adds the
 * record image when there is one and gathers both in audit_pending; flush_audit later writes the
 * gathered bytes in one call and empties the buffer. The on switch and the file name both come
 * from audit_copy, a cached start of the audit node, which auditing fills before audit_name needs
 * it.
 */
#include "isam/isaudit.h"

#include <algorithm>
#include <string>

#include "isam/isbytes.h"
#include "isam/issystem.h"

namespace isam {

namespace {

constexpr std::uint32_t kAuditOn = 2;
constexpr std::uint32_t kAuditName = 4;

bool copy_valid(const IsamFile& file) {
    return file.audit_copy[0] != 0 || file.audit_copy[1] != 0;
}

// True when the file's audit node has auditing switched on.
bool auditing(IsamFile& file) {
    if (file.audit_node == 0 || file.record_length == 0) return false;
    if (!copy_valid(file)) {
        std::vector<std::uint8_t> node(file.node_size);
        read_node(file, file.audit_node, node.data());
        std::copy_n(node.begin(), std::min<std::size_t>(kAuditCopySize, node.size()),
                    file.audit_copy.begin());
    }
    return load2u(file.audit_copy.data() + kAuditOn) != 0;
}

std::string audit_name(const IsamFile& file) {
    auto begin = file.audit_copy.begin() + kAuditName;
    return std::string(begin, std::find(begin, file.audit_copy.end(), std::uint8_t{0}));
}

}  // namespace

void audit_event(IsamFile& file, const char* type, std::uint32_t record,
                 const std::uint8_t* image) {
    if (!auditing(file)) return;
    // Zeroing matters for bytes 8 and 9, which none of the stores below set.
    std::uint8_t header[kAuditHeaderSize] = {};
    header[0] = static_cast<std::uint8_t>(type[0]);
    header[1] = static_cast<std::uint8_t>(type[1]);
    store4(header + 2, static_cast<std::uint32_t>(platform::now_seconds()));
    store2(header + 6, file.lock_id & 0xFFFF);
    store4(header + 10, record);
    file.audit_pending.insert(file.audit_pending.end(), header, header + kAuditHeaderSize);
    if (image)
        file.audit_pending.insert(file.audit_pending.end(), image, image + file.record_length);
}

void flush_audit(IsamFile& file) {
    // With auditing off nothing was queued, so the audit file is not touched.
    if (file.audit_pending.empty()) return;
    create_kind(file, FileKind::kAudit, audit_name(file));
    write_exact(file, FileKind::kAudit, 0, file.audit_pending.data(), file.audit_pending.size());
    // Cleared only after the write, so the next flush does not write the same events again.
    file.audit_pending.clear();
    close_kind(file, FileKind::kAudit);
}

}  // namespace isam
