// Reading: zrkget has the container deliver the next block, the method
// restore its records in the block buffer, and hands them out one by one;
// new_file reopens the method or grows the buffer for a block that needs it.
#include <algorithm>
#include <cstring>

#include "common/zk_boundary.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_order.h"
#include "container/zrkmod_cmp.h"
#include "container/zrkmod_internal.h"
#include "container/zrkmod_state.h"
#include "nucmod.h"
#include "nucmod_adc.h"

namespace zark::zrk {

namespace {

constexpr int32_t kPendingRead = 128;
const uint8_t kNotFinal = 0;

int32_t method_of(int32_t mode) { return mode & 0x0F; }

// Forgets what is left of the current block, which is not taken whole.
void drop_block(ZrkControl *z)
{
    buffer(z).begin_read(0);
    z->record_limit = 0;
    mirror_buffer(z);
    if (CmpControl *c = zark::cmp::control(&z->container)) c->BehindMember = 0;
}

// The outputs of cmp_gethdr.
using Element = zark::cmp::ElementInfo;

void announce(ZrkControl *z, const Element &e)
{
    z->announced_format_level = e.level;
    z->announced_charset = e.charset;
    z->announced_mode = e.mode;
    z->announced_block_size = e.bufsize;
}

// The buffer and the method are those the next block needs.
bool ready_to_decode(ZrkControl *z)
{
    const BlockBuffer &b = buffer(z);
    if (z->method == nullptr) return false;
    if (z->method_code == ZK_METHOD_ADC) return b.layout() == BufferLayout::Adc;
    return b.layout() == BufferLayout::Matrix &&
           b.block_size() >= static_cast<uint32_t>(z->announced_block_size);
}

// Reads and decodes the block that comes next; skips empty blocks.
int32_t next_block(ZrkControl *z)
{
    for (;;) {
        Element e;
        if (z->pending_element >= kPendingRead) {
            if (z->announced_encryption != 0 && z->announced_encryption != z->password_given &&
                z->password_length == 0) {
                z->password_given = z->announced_encryption;
                return ZRK_RC_PASSWORD_STATE;
            }
            e = {z->pending_element - kPendingRead, z->announced_mode, z->announced_charset,
                 z->announced_format_level, z->announced_block_size, z->announced_encryption};
        } else {
            passcount(z->container, &z->records_total, &z->bytes_total, &kNotFinal);
            int32_t rc = 0;
            cmp_gethdr(&z->container, &rc, &e.kind, &e.mode, &e.charset, &e.level, &e.bufsize,
                       &e.enciphered);
            z->security_kind = zk_mode_security(e.mode);
            if (rc == ZRK_RC_PASSWORD_STATE) {
                z->pending_element = kPendingRead;
                z->blocks_since_announcement = 0;
                announce(z, e);
                z->announced_encryption = e.enciphered;
                // Answered once: the next call goes on with the block met.
                if (z->password_length == 0) z->password_given = e.enciphered;
                return rc;
            }
            if (rc != 0) {
                // Met behind the member read, or inside it (the end of the
                // file is no failure).
                const CmpControl *c = zark::cmp::control(&z->container);
                if (c != nullptr && rc != ZK_RC_EOF) z->failed_behind = c->BehindMember;
                return rc;
            }
        }
        if (e.kind == ZRK_ELEMENT_HEADER) {
            z->pending_element = 1;
            z->blocks_since_announcement = 0;
            announce(z, e);
            z->announced_encryption = e.enciphered;
            z->announced_block_size = static_cast<int32_t>(z->block_size);
            return ZRK_RC_NEXT_FILE;
        }
        if (e.kind != ZRK_ELEMENT_BLOCK) return ZRK_RC_ELEMENT;

        if (z->blocks_since_announcement == 0) {
            if (z->pending_element == 1) {
                const int32_t announced_method = method_of(z->announced_mode);
                if (e.charset == z->announced_charset && e.level == z->announced_format_level &&
                    (method_of(e.mode) == announced_method || announced_method == 0)) {
                    const int32_t rc = new_file(z, e.mode, e.charset, e.level, e.bufsize);
                    z->announced_mode = method_of(e.mode);
                    z->announced_block_size = e.bufsize;
                    if (rc != 0) return rc;
                } else {
                    announce(z, e);
                    z->announced_encryption = e.enciphered;
                    z->pending_element = kPendingRead;
                    return ZRK_RC_NEXT_FILE;
                }
            } else {
                const int32_t rc = new_file(z, z->announced_mode, z->announced_charset,
                                            z->announced_format_level, z->announced_block_size);
                if (rc != 0) return rc;
                z->pending_element = 0;
            }
        } else if (e.charset != z->charset || e.bufsize != z->announced_block_size ||
                   e.level != z->format_level || method_of(e.mode) != z->method_code ||
                   e.enciphered != z->password_given) {
            // Compared with the block size of the current member, so a
            // member with smaller blocks than an earlier one reads on.
            z->blocks_since_announcement = 0;
            announce(z, e);
            z->pending_element = kPendingRead;
            return ZRK_RC_NEXT_FILE;
        }

        z->blocks_since_announcement += 1;
        z->bitmap_length = ZRK_BITMAP_AREA;
        z->bitmap[0] = 0;
        if (!ready_to_decode(z)) return ZK_RC_FAIL;
        CmpControl *container = zark::cmp::control(&z->container);
        if (container == nullptr) return ZK_RC_FAIL;
        // A block the method refuses (its record count, which only the
        // decoding checks) is refused as the container refuses one: it
        // leaves the block order as it was, so a caller that reads on does
        // not take the next block as the one after it.
        const zark::cmp::OrderState before(*container);
        const auto refuse = [&](int32_t code) {
            before.all_back(*container);
            drop_block(z);
            return code;
        };
        BlockBuffer &b = buffer(z);
        int32_t rc = 0, blocklen = 0, restore = 0, count = 0;
        cmpget(&z->container, &rc, &blocklen, b.compressed_area(), &restore, &count,
               &z->bitmap_length, z->bitmap);
        z->block_length = blocklen;
        if (rc != 0) return refuse(rc);
        if (z->bitmap_length < 0 || z->bitmap_length > ZRK_BITMAP_AREA) z->bitmap_length = 0;
        // The empty block (no data, no records) a writer writes for a file
        // without records is skipped. A block with data that says it holds
        // no record is none a writer writes: the container refuses it (73)
        // as any count that does not match the block (a block with records
        // and no data is left to the method, which refuses it).
        if (blocklen <= 0 && count <= 0) continue;
        if (count <= 0) return refuse(ZK_ADC_COUNT_MISMATCH);
        if (z->method_code == ZK_METHOD_ADC) {
            rc = nucdcm_adc(&z->method, b.compressed_area(), blocklen, b.length_array(), &count);
        } else {
            nucdcm(&z->method, &rc, &blocklen, b.compressed_area(), &restore, &count, b.matrix());
        }
        if (rc != 0) return refuse(rc);
        z->record_limit = count;
        b.begin_read(static_cast<uint32_t>(count));
        mirror_buffer(z);
        return 0;
    }
}

// Record n of the block (counted from 1) is a flagged empty record.
bool flagged_empty(const ZrkControl *z, uint32_t n)
{
    if (z->bitmap_length <= 0 || (z->bitmap[0] & 1) == 0) return false;
    const uint32_t at = (n + 7) / 8;
    if (at >= static_cast<uint32_t>(z->bitmap_length)) return false;
    return (z->bitmap[at] & (0x80u >> ((n - 1) % 8))) != 0;
}

int32_t get_record(ZrkControl *z, int32_t *reclen, void *out, int32_t bufsize)
{
    *reclen = 0;
    BlockBuffer &b = buffer(z);
    if (!b.has_next()) {
        if (const int32_t rc = next_block(z)) return rc;
    }
    const RecordView v = b.next_record();
    mirror_positions(z);
    if (v.rc != 0) {
        drop_block(z);
        return v.rc;
    }
    int32_t rc = 0;
    size_t length = v.bytes.size();
    const size_t room = bufsize > 0 ? static_cast<size_t>(bufsize) : 0;
    if (length > room) {
        length = room;
        rc = ZRK_RC_CUT;
    }
    *reclen = static_cast<int32_t>(length);
    z->bytes_total += static_cast<double>(length);
    z->records_total = add_count(z->records_total, 1);
    if (length > 0) std::memcpy(out, v.bytes.data(), length);
    else if (v.bytes.empty() && flagged_empty(z, b.read_index())) rc = ZRK_RC_EMPTY_FLAGGED;
    return rc;
}

} // namespace

} // namespace zark::zrk

using namespace zark::zrk;

static int32_t new_file_body(ZrkControl *z, int32_t mode, int32_t charset, int32_t level,
                             int32_t bufsize)
{
    if (z == nullptr || !live_handle(z) || z->self != z) return ZK_RC_FAIL;
    const int32_t method = mode & 0x0F;
    const bool method_changed = method != z->method_code;
    if (charset != z->charset || method_changed) {
        // The slot is cleared before the new method is opened, so a failed
        // open leaves nothing to free twice.
        const int32_t closed = close_method(z, nullptr);
        z->format_level = level;
        z->charset = charset;
        z->method_code = method;
        if (closed != 0) return closed;
        if (const int32_t rc = open_method(z)) {
            z->method = nullptr;
            return rc;
        }
    }
    if (method_changed || static_cast<uint32_t>(bufsize) > z->block_size ||
        buffer(z).layout() == zark::BufferLayout::None) {
        z->block_size = method == ZK_METHOD_ADC ? uint32_t{ZK_ADC_DATA_BYTES}
                                                : table_block_size(z, static_cast<uint32_t>(bufsize));
        if (!allocate_buffer(z)) return ZK_RC_FAIL;
    }
    return 0;
}

extern "C" int32_t new_file(ZrkControl *z, int32_t mode, int32_t charset, int32_t level,
                            int32_t bufsize)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return new_file_body(z, mode, charset, level, bufsize); });
}

static void zrkget_body(ZrkControl **handle, int32_t *rc, int32_t *reclen, void *buffer,
                        const int32_t *bufsize)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || reclen == nullptr || bufsize == nullptr || (*bufsize > 0 && buffer == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    z->failed_behind = 0;
    if (const int32_t refused = enter(z, Call::Get)) {
        *rc = refused;
        return;
    }
    *rc = get_record(z, reclen, buffer, *bufsize);
}

extern "C" void zrkget(ZrkControl **handle, int32_t *rc, int32_t *reclen, void *buffer,
                       const int32_t *bufsize)
{
    zark::answer_in(rc, [&] { zrkget_body(handle, rc, reclen, buffer, bufsize); });
}

extern "C" int64_t zrk_blocks_in_order(ZrkControl **handle)
{
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || z->container == nullptr) return ZK_RC_FAIL;
    return z->container->BlocksInOrder;
}

extern "C" int32_t zrk_failed_behind_member(ZrkControl **handle)
{
    ZrkControl *z = handle_of(handle);
    if (z == nullptr) return ZK_RC_FAIL;
    return z->failed_behind;
}

extern "C" int32_t zrk_behind_trailer(ZrkControl **handle)
{
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || z->container == nullptr) return ZK_RC_FAIL;
    // 2: a member's trailer read, its next header or the final trailer due.
    return z->container->SectionState == 2 ? 1 : 0;
}
