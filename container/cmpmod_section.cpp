// zark - member headers, time stamps and section trailers (module cmpmod).
// Layout of SectionArea and SectionCounters: cmpmod_section.h.
#include "container/cmpmod_section.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/zk_boundary.h"
#include "common/zk_local_time.h"
#include "crypto/zk_bytes.h"

namespace zark::cmp {
namespace {

uint64_t be64(const uint8_t *p) { return uint64_t{zk::be32(p)} << 32 | zk::be32(p + 4); }

void put_be64(uint8_t *p, uint64_t v)
{
    zk::put_be32(p, static_cast<uint32_t>(v >> 32));
    zk::put_be32(p + 4, static_cast<uint32_t>(v));
}

// A byte count held as a double, as a 64-bit integer (truncated; NaN and
// values outside the range are clamped).
int64_t to_count(double v)
{
    if (!(v > 0)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(v);
}

int64_t wrap_add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

uint8_t *member_image(CmpControl *c) { return c->SectionArea + kMemberHeaderOffset; }
uint8_t *trailer_image(CmpControl *c) { return c->SectionArea + kTrailerImageOffset; }
uint8_t *trailer_body(CmpControl *c) { return c->SectionArea + kTrailerBodyOffset; }

// One counter of check_sectlr: the trailer's value, plus the value kept at
// the previous trailer for an intermediate one, must equal the reader's.
bool counter_matches(const uint8_t *field, bool final_trailer, int64_t kept, int64_t reader)
{
    int64_t v = static_cast<int64_t>(be64(field));
    if (!final_trailer) v = wrap_add(v, kept);
    return v == reader;
}

} // namespace

void time_stamp(const std::tm &tm, uint8_t lead, uint8_t out[kStampBytes])
{
    const auto positive = [](int v, int mod) { return ((v % mod) + mod) % mod; };
    const int fields[][2] = {{positive(tm.tm_year + 1900, 10000), 4}, {positive(tm.tm_yday + 1, 1000), 3},
                             {positive(tm.tm_hour, 100), 2},           {positive(tm.tm_min, 100), 2},
                             {positive(tm.tm_sec, 100), 2}};
    uint8_t nibbles[2 * kStampBytes];
    size_t n = 0;
    nibbles[n++] = lead & 0x0F;
    for (const auto &f : fields) {
        int div = 1;
        for (int i = 1; i < f[1]; ++i) div *= 10;
        for (; div > 0; div /= 10) nibbles[n++] = static_cast<uint8_t>(f[0] / div % 10);
    }
    for (size_t i = 0; i < kStampBytes; ++i) out[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
}

Stamp stamp_now()
{
    Stamp s{};
    time_stamp(zark::local_time(std::time(nullptr)), kStampLead, s.data());
    return s;
}

void init_section(CmpControl *c, const Stamp &stamp)
{
    const int32_t length = trailer_length(c->SecurityKind);
    c->TrailerLength = length != 0 ? length : trailer_length(0);
    const uint8_t type = static_cast<uint8_t>(c->SecurityKind * 16 + 1);

    uint8_t *m = member_image(c);
    const uint8_t head[] = {0x00, 0x0D, type, 0, 0, 0, 0, 0x00};
    std::memcpy(m, head, sizeof head);
    std::memcpy(m + 8, stamp.data(), stamp.size());

    uint8_t *t = trailer_image(c);
    t[0] = 0x00;
    t[1] = 0x80;
    t[2] = static_cast<uint8_t>(c->TrailerLength - 3);
    std::memcpy(t + 3, m + 2, kMemberHeaderBytes - 2);
    t[3] = static_cast<uint8_t>((t[3] & 0xF0) | 0x07);
}

} // namespace zark::cmp

using namespace zark::cmp;

// Without memory to convert the time these two, which answer nothing,
// stamp what a time the C library cannot convert gives (year 1900, day 1,
// 00:00:00); the writers take stamp_now and answer -1.
extern "C" void tmstamp(uint8_t *area)
{
    if (area == nullptr) return;
    const std::tm tm = zark::c_boundary([] { return zark::local_time(std::time(nullptr)); },
                                        [](zark::Thrown) { return std::tm{}; });
    time_stamp(tm, area[0], area);
}

extern "C" void init_sec(CmpControl *c)
{
    if (c == nullptr) return;
    Stamp stamp{};
    stamp[0] = kStampLead;
    tmstamp(stamp.data());
    init_section(c, stamp);
}

extern "C" void build_memhdr(CmpControl *c)
{
    if (c == nullptr) return;
    c->MemberNumber = static_cast<int32_t>(static_cast<uint32_t>(c->MemberNumber) + 1);
    zk::put_be32(member_image(c) + 3, static_cast<uint32_t>(c->MemberNumber));
}

extern "C" void build_sectlr(CmpControl *c)
{
    if (c == nullptr) return;
    uint8_t *body = trailer_body(c);
    zk::put_be32(body + kBodyMember, static_cast<uint32_t>(c->MemberNumber));
    for (size_t i = 0; i < 4; ++i)
        put_be64(body + kBodyCounters + 8 * i, static_cast<uint64_t>(c->SectionCounters[kC1 + i]));
}

extern "C" void passcount(CmpControl *c, const int32_t *records, const double *bytes,
                          const uint8_t *final_flag)
{
    if (c == nullptr) return;
    int64_t *k = c->SectionCounters;
    const int64_t r = records != nullptr ? *records : 0;
    const int64_t b = bytes != nullptr ? to_count(*bytes) : 0;
    k[kC2] = r;
    k[kC1] = b;
    if (c->OpenMode != ZK_OPEN_WRITE) return;
    if (final_flag != nullptr && *final_flag != 0) {
        k[kBaseC1] = 0;
        k[kBaseC2] = 0;
        return;
    }
    k[kC2] = wrap_sub(k[kC2], k[kBaseC2]);
    k[kC1] = wrap_sub(k[kC1], k[kBaseC1]);
    k[kBaseC2] = r;
    k[kBaseC1] = b;
}

extern "C" void fzarktmf(int32_t direction, int32_t *rc, uint8_t *area, uint8_t *mac, int32_t final_flag)
{
    if (rc == nullptr) return;
    *rc = final_flag != 0 ? kTrailerFinalMac : kTrailerMac;
    if (area == nullptr || mac == nullptr) return;
    if (final_flag == 0) std::memmove(area, area + 6, 6);
    const uint32_t seed = zk::be32(area + 8);
    const int32_t n = ZK_KIND1_CHECK_BYTES;
    uint32_t value = 0;
    zrkcro3(area, &n, &value, &seed);
    uint8_t expect[4];
    zk::put_be32(expect, value);
    if (direction != 0) {
        std::memcpy(mac, expect, 4);
        *rc = 0;
    } else if (!zk::differs(mac, expect, 4)) {
        *rc = 0;
    }
}

extern "C" int32_t check_sectlr(CmpControl *c)
{
    if (c == nullptr) return -1;
    const int32_t kind = c->SecurityKind;
    const uint8_t *body = trailer_body(c);
    // The layout of the container's SecurityKind, whatever the file says.
    if (trailer_length(kind) == 0 || c->TrailerLength != trailer_length(kind) || (body[0] >> 4) != kind ||
        (body[0] & 0x07) != 0x07)
        return kTrailerLayout;
    const bool final_trailer = (body[0] & 0x08) != 0;

    // 1-2: member number; ShowLevel 2 stops here.
    if (static_cast<int32_t>(zk::be32(body + kBodyMember)) != c->MemberNumber) return kTrailerMember;
    if (c->ShowLevel == ZK_SHOW_ATTRIBUTES) return kTrailerOk;

    // 3-4: uncompressed bytes and records, as the switch allows, and not
    // when a skip passed over records this trailer counts. The bases follow
    // the reader's counts also where the check is left out, so that what
    // was read of a member skipped never counts for the next one.
    const int32_t sw = c->TrailerCheck;
    int64_t *k = c->SectionCounters;
    const bool uncounted = c->SkipUncounted != 0;
    c->SkipUncounted = 0;
    const bool counted = !(sw == 1 || (final_trailer && sw == 2) || uncounted);
    for (size_t i = 0; i < 2; ++i) {
        if (counted && !counter_matches(body + kBodyCounters + 8 * i, final_trailer, k[kBaseC1 + i], k[kC1 + i]))
            return kTrailerCounter;
        k[kBaseC1 + i] = k[kC1 + i];
    }

    // 5-6: container bytes and physical records, always.
    const int64_t physical[2] = {to_count(c->PhysicalBytes), c->PhysicalRecords};
    for (size_t i = 0; i < 2; ++i) {
        if (!counter_matches(body + kBodyCounters + 16 + 8 * i, final_trailer, k[kC3 + i], physical[i]))
            return kTrailerCounter;
        k[kC3 + i] = physical[i];
    }

    uint8_t *check = c->SectionArea + kTrailerCheckOffset;
    // 7: AES TrailerTag.
    if (kind == ZK_SECURITY_AES) {
        int32_t result = 0;
        if (!final_trailer) {
            if (sw == 1) return kTrailerOk;
            faestm(c, ZK_CIPHER_VERIFY, &result, body, static_cast<int32_t>(kTrailerBodyBytes), check);
            if (result != 0 && !(result == ZK_TAG_PART2 && sw == 2)) return kTrailerMemberTag;
        } else {
            if (sw != 0) return kTrailerOk;
            faestf(c, ZK_CIPHER_VERIFY, &result, body, static_cast<int32_t>(kTrailerBodyBytes), check);
            if (result != 0) return kTrailerFinalTag;
        }
    }
    // 8: kind-1 MAC, over check bytes of the reader's own blocks only.
    if (kind == ZK_SECURITY_KIND1) {
        if (sw == 1 || c->CheckStale != 0) return kTrailerOk;
        int32_t result = 0;
        fzarktmf(ZK_CIPHER_VERIFY, &result, c->SectionArea + kKind1CheckOffset, check, final_trailer ? 1 : 0);
        return result;
    }
    return kTrailerOk;
}
