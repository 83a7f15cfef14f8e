// Writing: zrkput collects records in the block buffer; a full block is
// compressed by the method in place and handed to the container. The block
// steps are shared with zrkflu and zrkcls.
#include <cstring>
#include <span>

#include "common/zk_boundary.h"
#include "container/cmpmod_internal.h"
#include "container/zrkmod_cmp.h"
#include "container/zrkmod_internal.h"
#include "container/zrkmod_state.h"
#include "nucmod.h"
#include "nucmod_adc.h"

namespace zark::zrk {

namespace {

// The envelope prefix and the gap before an adc block; an empty block
// carries zeros where the method would have written its sizes.
constexpr size_t kAdcGapCleared = 256;

// A padded physical record counts as written.
int32_t written(int32_t rc) { return rc == ZK_RC_PADDED ? 0 : rc; }

int32_t fail_writes(ZrkControl *z, int32_t rc)
{
    if (rc != 0 && z->write_failure == 0) z->write_failure = rc;
    return rc;
}

int32_t hand_to_container(ZrkControl *z, int32_t blocklen, int32_t restore, int32_t count)
{
    int32_t rc = 0;
    cmpput(&z->container, &rc, &blocklen, buffer(z).compressed_area(), &restore, &count,
           &z->bitmap_length, z->bitmap, z->reserved_area);
    return written(rc);
}

} // namespace

int32_t put_block(ZrkControl *z)
{
    BlockBuffer &b = buffer(z);
    const uint32_t n = b.record_count();
    const uint32_t bytes = b.data_bytes();
    int32_t rc = 0;
    int32_t count = static_cast<int32_t>(n);
    int32_t restore = 0;
    int32_t blocklen = 0;
    if (z->method_code == ZK_METHOD_ADC) {
        uint32_t len = bytes;
        rc = nuccmp_adc(&z->method, b.length_array(), count, b.compressed_area(), &len);
        blocklen = static_cast<int32_t>(len);
    } else {
        b.finish_block();
        restore = 1;
        nuccmp(&z->method, &rc, &blocklen, b.compressed_area(), &restore, &count, b.matrix());
    }
    z->block_length = blocklen;
    if (rc == 0) rc = hand_to_container(z, blocklen, restore, count);
    if (rc != 0) return fail_writes(z, rc);

    // The totals count what is in the file.
    z->records_total = add_count(z->records_total, n);
    z->bytes_total += bytes;
    if (z->method_code == ZK_METHOD_ADC)
        z->adc_records_since_flush = add_count(z->adc_records_since_flush, n);
    b.start_block();
    z->block_length = 0;
    std::memset(z->bitmap, 0, sizeof z->bitmap);
    z->bitmap_length = 0;
    z->written_mark = 2;
    mirror_buffer(z);
    return 0;
}

int32_t put_empty_block(ZrkControl *z)
{
    BlockBuffer &b = buffer(z);
    if (z->method_code == ZK_METHOD_ADC) std::memset(b.compressed_area() - kAdcGapCleared, 0, kAdcGapCleared);
    z->block_length = 0;
    const int32_t rc = hand_to_container(z, 0, 0, 0);
    if (rc != 0) return fail_writes(z, rc);
    z->written_mark = 2;
    return 0;
}

int32_t put_owed_header(ZrkControl *z)
{
    if (z->header_owed == 0) return 0;
    z->header_owed = 0;
    // The element asked for at once: file header and segment header, in
    // printable pieces when it is longer than one.
    const int32_t rc = written(zark::cmp::put_header_now(z->container, z->attribute_count, z->segment_data));
    if (rc != 0) return fail_writes(z, rc);
    z->written_mark = 1;
    return 0;
}

namespace {

int32_t put_record(ZrkControl *z, int32_t reclen, const void *record)
{
    if (z->write_failure != 0) return z->write_failure;
    if (const int32_t rc = put_owed_header(z)) return rc;
    if (z->security_kind != ZK_SECURITY_NONE && z->password_given == 0) return ZRK_RC_PASSWORD;
    if (reclen < 0) return ZRK_RC_RECORD_LENGTH;
    if (reclen > 0 && record == nullptr) return ZK_RC_FAIL;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t *>(record), static_cast<size_t>(reclen));
    BlockBuffer &b = buffer(z);
    AddResult added = b.add_record(bytes);
    if (added == AddResult::BlockFull) {
        if (const int32_t rc = put_block(z)) return rc;
        added = b.add_record(bytes);
    }
    mirror_positions(z);
    return added == AddResult::Added ? 0 : static_cast<int32_t>(added);
}

} // namespace

} // namespace zark::zrk

using namespace zark::zrk;

static void zrkput_body(ZrkControl **handle, int32_t *rc, const int32_t *reclen, const void *record)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || reclen == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    if (const int32_t refused = enter(z, Call::Put)) {
        *rc = refused;
        return;
    }
    *rc = put_record(z, *reclen, record);
}

extern "C" void zrkput(ZrkControl **handle, int32_t *rc, const int32_t *reclen, const void *record)
{
    zark::answer_in(rc, [&] { zrkput_body(handle, rc, reclen, record); });
}
