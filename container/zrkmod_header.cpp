// The calls around the records: headers written and read, the skip to
// the next file header, the password, and three small queries.
#include <cstdint>
#include <cstring>

#include "common/zk_boundary.h"
#include "container/cmpmod_internal.h"
#include "container/zrkmod_cmp.h"
#include "container/zrkmod_internal.h"
#include "container/zrkmod_state.h"

namespace zark::zrk {

namespace {

// The checks every header call without a state rule makes first.
ZrkControl *open_handle(ZrkControl **handle, int32_t *rc)
{
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || z->container == nullptr) {
        *rc = ZK_RC_FAIL;
        return nullptr;
    }
    return z;
}

} // namespace

} // namespace zark::zrk

using namespace zark::zrk;

static void zrkphd_body(ZrkControl **handle, int32_t *rc, const int32_t *namelen, const char *name,
                        const int32_t *organisation, const int32_t *recformat,
                        const int32_t *recsize, void *spare1, void *spare2, const int32_t *blksize,
                        void *spare3, const uint8_t *sysid, const int32_t *defer)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || namelen == nullptr || organisation == nullptr || recformat == nullptr ||
        recsize == nullptr || blksize == nullptr || sysid == nullptr || defer == nullptr ||
        (*namelen > 0 && name == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    if (const int32_t refused = enter(z, Call::Phd)) {
        *rc = refused;
        return;
    }
    *rc = 0;
    if (z->write_failure != 0) {
        *rc = z->write_failure;
        return;
    }
    // Records put after the last flush belong to the file before.
    if (buffer(z).record_count() > 0) {
        if (const int32_t code = put_block(z)) {
            *rc = code;
            return;
        }
    }
    // The header element of a file is written once, complete: by zrkpuh,
    // or with the file's first record, flush or close when the caller asked
    // for it at once (defer 0) and gives no user header.
    const int32_t deferred = 1;
    z->attribute_count = 0;
    z->segment_data = nullptr;
    z->header_owed = 0;
    cmpphd(&z->container, rc, namelen, name, organisation, recformat, recsize, spare1, spare2,
           blksize, spare3, sysid, &deferred);
    if (*rc == 0) z->header_owed = *defer == 0 ? 1 : 0;
}

extern "C" void zrkphd(ZrkControl **handle, int32_t *rc, const int32_t *namelen, const char *name,
                       const int32_t *organisation, const int32_t *recformat,
                       const int32_t *recsize, void *spare1, void *spare2, const int32_t *blksize,
                       void *spare3, const uint8_t *sysid, const int32_t *defer)
{
    zark::answer_in(rc, [&] { zrkphd_body(handle, rc, namelen, name, organisation, recformat, recsize, spare1, spare2, blksize, spare3, sysid, defer); });
}

static void zrkpsh_body(ZrkControl **handle, int32_t *rc, const int32_t *len, const void *data,
                        const int32_t *defer)
{
    if (rc == nullptr) return;
    ZrkControl *z = open_handle(handle, rc);
    if (z == nullptr) return;
    if (len == nullptr || defer == nullptr || (*len > 0 && data == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const bool building = writing(z) && z->state == ZRK_STATE_HEADER_PUT;
    // The element is written later (by the next record, flush or close, or
    // by zrkpuh): a segment header it cannot hold, or one asked for at once
    // that is not one piece, is refused now, before anything changes.
    if (building && (!zark::cmp::element_holds(z->container, *len) ||
                     (*defer == 0 && !zark::cmp::fits_at_once(z->container, *len)))) {
        *rc = ZK_CMP_RC_HEADER_LONG;
        return;
    }
    const int32_t deferred = 1;
    const int32_t kept_count = z->attribute_count;
    const uint8_t *kept_data = z->segment_data;
    z->attribute_count = *len;
    z->segment_data = static_cast<const uint8_t *>(data);
    cmppsh(&z->container, rc, &z->attribute_count, z->segment_data, building ? &deferred : defer);
    if (*rc != 0) {
        // A refused segment header changes nothing: a header element still
        // owed is written with the segment header kept before, if any.
        z->attribute_count = kept_count;
        z->segment_data = kept_data;
        return;
    }
    if (building) {
        if (*defer == 0) z->header_owed = 1;
    } else if (*defer == 0) {
        z->written_mark = 1;
    }
}

extern "C" void zrkpsh(ZrkControl **handle, int32_t *rc, const int32_t *len, const void *data,
                       const int32_t *defer)
{
    zark::answer_in(rc, [&] { zrkpsh_body(handle, rc, len, data, defer); });
}

static void zrkpuh_body(ZrkControl **handle, int32_t *rc, const int32_t *len, const void *data)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || len == nullptr || (*len > 0 && data == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const uint16_t state = z->state;
    if (const int32_t refused = enter(z, Call::Puh)) {
        *rc = refused;
        return;
    }
    *rc = 0;
    cmppuh(&z->container, rc, len, static_cast<const uint8_t *>(data));
    if (*rc == ZK_CMP_RC_HEADER_LONG) {
        // Refused before anything was written: the handle stays where it
        // was, so a shorter user header (or the records) may follow.
        z->state = state;
        return;
    }
    z->header_owed = 0;
    if (*rc == ZK_RC_PADDED) *rc = 0;
    if (*rc != 0 && z->write_failure == 0) z->write_failure = *rc;
    z->written_mark = 1;
}

extern "C" void zrkpuh(ZrkControl **handle, int32_t *rc, const int32_t *len, const void *data)
{
    zark::answer_in(rc, [&] { zrkpuh_body(handle, rc, len, data); });
}

static void zrkghd_body(ZrkControl **handle, int32_t *rc, int32_t *namelen, char *name,
                        int32_t *organisation, int32_t *recformat, int32_t *recsize, void *spare1,
                        void *spare2, int32_t *blksize, void *spare3, uint8_t *sysid)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || namelen == nullptr || organisation == nullptr || recformat == nullptr ||
        recsize == nullptr || blksize == nullptr || sysid == nullptr ||
        (*namelen > 0 && name == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = 0;
    if (const int32_t refused = enter(z, Call::Ghd)) {
        *rc = refused;
        return;
    }
    // The closing zero counts inside the caller's capacity.
    char scratch[1];
    int32_t capacity = *namelen > 0 ? *namelen - 1 : 0;
    char *area = *namelen > 0 ? name : scratch;
    cmpghd(&z->container, rc, &capacity, area, organisation, recformat, recsize, spare1, spare2,
           blksize, spare3, sysid);
    *namelen = capacity;
}

extern "C" void zrkghd(ZrkControl **handle, int32_t *rc, int32_t *namelen, char *name,
                       int32_t *organisation, int32_t *recformat, int32_t *recsize, void *spare1,
                       void *spare2, int32_t *blksize, void *spare3, uint8_t *sysid)
{
    zark::answer_in(rc, [&] { zrkghd_body(handle, rc, namelen, name, organisation, recformat, recsize, spare1, spare2, blksize, spare3, sysid); });
}

static void zrkgsh_body(ZrkControl **handle, int32_t *rc, int32_t *len, void *data)
{
    if (rc == nullptr) return;
    ZrkControl *z = open_handle(handle, rc);
    if (z == nullptr) return;
    if (len == nullptr || (*len > 0 && data == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    cmpgsh(&z->container, rc, len, static_cast<uint8_t *>(data));
}

extern "C" void zrkgsh(ZrkControl **handle, int32_t *rc, int32_t *len, void *data)
{
    zark::answer_in(rc, [&] { zrkgsh_body(handle, rc, len, data); });
}

static void zrkguh_body(ZrkControl **handle, int32_t *rc, int32_t *len, void *data)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || len == nullptr || (*len > 0 && data == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = 0;
    if (const int32_t refused = enter(z, Call::Guh)) {
        *rc = refused;
        return;
    }
    cmpguh(&z->container, rc, len, static_cast<uint8_t *>(data));
}

extern "C" void zrkguh(ZrkControl **handle, int32_t *rc, int32_t *len, void *data)
{
    zark::answer_in(rc, [&] { zrkguh_body(handle, rc, len, data); });
}

static void zrkpos_body(ZrkControl **handle, int32_t *rc, const int32_t *position)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || position == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = 0;
    z->failed_behind = 0;
    if (const int32_t refused = enter(z, Call::Pos)) {
        *rc = refused;
        return;
    }
    const int32_t p = *position;
    if (p < 0 || p == INT32_MAX || p == ZRK_POS_REFUSED) {
        *rc = ZRK_RC_POSITION;
        return;
    }
    if (p != ZRK_POS_NEXT_FILE) {
        *rc = ZK_RC_FAIL;
        return;
    }
    // What is left of the current block belongs to the file skipped; the
    // records delivered so far reach the container before the skip meets
    // the skipped member's trailer.
    buffer(z).begin_read(0);
    z->record_limit = 0;
    mirror_buffer(z);
    const uint8_t not_final = 0;
    passcount(z->container, &z->records_total, &z->bytes_total, &not_final);
    cmppos(&z->container, rc, position, &z->pending_element, &z->announced_mode,
           &z->announced_charset, &z->announced_format_level);
    z->blocks_since_announcement = 0;
    if (const CmpControl *c = zark::cmp::control(&z->container); *rc != 0 && *rc != ZK_RC_EOF && c != nullptr)
        z->failed_behind = c->BehindMember;
}

extern "C" void zrkpos(ZrkControl **handle, int32_t *rc, const int32_t *position)
{
    zark::answer_in(rc, [&] { zrkpos_body(handle, rc, position); });
}

static void zrkpwd_body(ZrkControl **handle, int32_t *rc, const int32_t *pwlen, const void *password)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || pwlen == nullptr || (*pwlen > 0 && password == nullptr)) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = 0;
    if (const int32_t refused = enter(z, Call::Pwd)) {
        *rc = refused;
        return;
    }
    // An empty password would encipher with no secret at all.
    if (z->method_code != ZK_METHOD_ADC || *pwlen < 0 || (writing(z) && *pwlen == 0)) {
        *rc = ZRK_RC_PASSWORD;
        return;
    }
    cmppwd(&z->container, rc, pwlen, static_cast<const uint8_t *>(password));
    if (*rc != 0) return;
    if (writing(z) && z->security_kind == ZK_SECURITY_NONE) {
        // The kind-1 cipher goes with members, and a member needs its header
        // element: from here on the records of every file follow zrkpuh.
        z->security_kind = ZK_SECURITY_KIND1;
        z->sections = 1;
        z->header_mode = ZRK_HEADERS_SECTIONS;
    }
    z->password_length = *pwlen;
    z->password_given = 1;
}

extern "C" void zrkpwd(ZrkControl **handle, int32_t *rc, const int32_t *pwlen, const void *password)
{
    zark::answer_in(rc, [&] { zrkpwd_body(handle, rc, pwlen, password); });
}

static void zrkrdmod_body(ZrkControl **handle, int32_t *rc, int32_t *mode)
{
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || mode == nullptr) {
        if (rc != nullptr) *rc = ZK_RC_FAIL;
        return;
    }
    if (z->pending_element == 1 && *mode == 0) *mode = z->announced_mode;
    *mode |= z->security_kind << ZK_MODE_SECURITY_SHIFT;
}

extern "C" void zrkrdmod(ZrkControl **handle, int32_t *rc, int32_t *mode)
{
    zark::answer_in(rc, [&] { zrkrdmod_body(handle, rc, mode); });
}

static void zrkrdblh_body(ZrkControl **handle, int32_t *rc, int32_t *kind, int32_t *mode)
{
    if (rc == nullptr) return;
    ZrkControl *z = open_handle(handle, rc);
    if (z == nullptr) return;
    if (kind == nullptr || mode == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    int32_t charset = 0, level = 0, block_size = 0, enciphered = 0;
    cmp_gethdr(&z->container, rc, kind, mode, &charset, &level, &block_size, &enciphered);
}

extern "C" void zrkrdblh(ZrkControl **handle, int32_t *rc, int32_t *kind, int32_t *mode)
{
    zark::answer_in(rc, [&] { zrkrdblh_body(handle, rc, kind, mode); });
}

static void zrkinfo_body(ZrkControl **handle, int32_t *rc, const int32_t *code, int32_t *value)
{
    if (rc == nullptr) return;
    ZrkControl *z = open_handle(handle, rc);
    if (z == nullptr) return;
    if (code == nullptr || value == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = 0;
    if (*code != ZRK_INFO_MEMBER && *code != ZRK_INFO_COUNTER) {
        *rc = ZK_RC_FAIL;
        return;
    }
    cmpinfo(&z->container, rc, code, value);
}

extern "C" void zrkinfo(ZrkControl **handle, int32_t *rc, const int32_t *code, int32_t *value)
{
    zark::answer_in(rc, [&] { zrkinfo_body(handle, rc, code, value); });
}
