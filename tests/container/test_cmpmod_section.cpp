// Members and section trailers: the BCD time stamp, the member header and
// trailer images, member numbers, the counters of passcount, the kind-1
// trailer MAC, and check_sectlr over whole member sequences for every
// kind, with damaged trailers, the trailer-check switch and ShowLevel 2.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <vector>

#include "container/cmpmod_section.h"
#include "envelope_test_util.h"

namespace {

using envtest::Bytes;
using envtest::Side;
using namespace zark::cmp;

constexpr int32_t kKinds[] = {ZK_SECURITY_NONE, ZK_SECURITY_KIND1, ZK_SECURITY_AES};

std::tm utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    const std::time_t s = timegm(&t);
    std::tm out{};
    gmtime_r(&s, &out);
    return out;
}

Bytes stamp_of(const std::tm &t, uint8_t lead = 0x0A)
{
    uint8_t out[kStampBytes];
    time_stamp(t, lead, out);
    return Bytes(out, out + kStampBytes);
}

uint64_t be64(const uint8_t *p)
{
    return uint64_t{envtest::be32(p)} << 32 | envtest::be32(p + 4);
}

// ---------------------------------------------------------------------------
// Time stamp
// ---------------------------------------------------------------------------

TEST(SectionStamp, BcdDigits)
{
    EXPECT_EQ(stamp_of(utc(2024, 1, 31, 8, 5, 9)), (Bytes{0xA2, 0x02, 0x40, 0x31, 0x08, 0x05, 0x09}));
    // 31 December of a leap year is day 366, of another year day 365.
    EXPECT_EQ(stamp_of(utc(2024, 12, 31, 23, 59, 58)), (Bytes{0xA2, 0x02, 0x43, 0x66, 0x23, 0x59, 0x58}));
    EXPECT_EQ(stamp_of(utc(2023, 12, 31, 0, 0, 0)), (Bytes{0xA2, 0x02, 0x33, 0x65, 0x00, 0x00, 0x00}));
    EXPECT_EQ(stamp_of(utc(1999, 1, 1, 12, 0, 1)), (Bytes{0xA1, 0x99, 0x90, 0x01, 0x12, 0x00, 0x01}));
    EXPECT_EQ(stamp_of(utc(2024, 1, 31, 8, 5, 9), 0x35), (Bytes{0x52, 0x02, 0x40, 0x31, 0x08, 0x05, 0x09}));
}

TEST(SectionStamp, TmstampTakesTheLocalTimeNow)
{
    const auto local = [](std::time_t s) {
        std::tm t{};
        localtime_r(&s, &t);
        return stamp_of(t);
    };
    const std::time_t before = std::time(nullptr);
    uint8_t area[kStampBytes] = {0x0A};
    tmstamp(area);
    const std::time_t after = std::time(nullptr);
    const Bytes got(area, area + kStampBytes);
    EXPECT_TRUE(got == local(before) || got == local(after));
    for (uint8_t b : got) EXPECT_LE(b & 0x0F, 9);
    EXPECT_EQ(got[0] >> 4, 0x0A);
}

// ---------------------------------------------------------------------------
// Images, member numbers, counters
// ---------------------------------------------------------------------------

TEST(SectionImages, InitSecAndMemberNumbers)
{
    for (int32_t kind : kKinds) {
        SCOPED_TRACE(kind);
        Side w(kind, "pw");
        w->OpenMode = ZK_OPEN_WRITE;
        init_sec(w.get());
        const uint8_t *m = w->SectionArea + kMemberHeaderOffset;
        const uint8_t *t = w->SectionArea + kTrailerImageOffset;
        EXPECT_EQ(w->TrailerLength, kind == 0 ? 48 : kind == 1 ? 52 : 60);
        EXPECT_EQ(Bytes(m, m + 8), (Bytes{0x00, 0x0D, uint8_t(kind * 16 + 1), 0, 0, 0, 0, 0x00}));
        EXPECT_EQ(m[8] >> 4, 0x0A);
        EXPECT_EQ(Bytes(t, t + 4), (Bytes{0x00, 0x80, uint8_t(w->TrailerLength - 3), uint8_t(kind * 16 + 7)}));
        EXPECT_EQ(Bytes(t + 4, t + 16), Bytes(m + 3, m + 15)); // member number, 0x00, the same stamp

        build_memhdr(w.get());
        EXPECT_EQ(w->MemberNumber, 1);
        EXPECT_EQ(Bytes(m + 3, m + 7), (Bytes{0, 0, 0, 1}));
        build_memhdr(w.get());
        build_memhdr(w.get());
        EXPECT_EQ(Bytes(m + 3, m + 7), (Bytes{0, 0, 0, 3}));
        build_sectlr(w.get());
        EXPECT_EQ(Bytes(t + 4, t + 8), (Bytes{0, 0, 0, 3})); // the trailers of member 3 carry 3
    }
}

TEST(SectionCounters, PasscountAndBuildSectlr)
{
    Side w(ZK_SECURITY_NONE, "");
    w->OpenMode = ZK_OPEN_WRITE;
    init_sec(w.get());
    const auto pass = [&](int32_t records, double bytes, uint8_t final_flag) {
        passcount(w.get(), &records, &bytes, &final_flag);
    };
    pass(10, 1000.9, 0); // the first member: counts since the open
    EXPECT_EQ(w->SectionCounters[kC1], 1000);
    EXPECT_EQ(w->SectionCounters[kC2], 10);
    pass(25, 3000.0, 0); // the second: counts since the previous flush
    EXPECT_EQ(w->SectionCounters[kC1], 2000);
    EXPECT_EQ(w->SectionCounters[kC2], 15);
    w->SectionCounters[kC3] = 0x0102030405060708LL;
    w->SectionCounters[kC4] = 7;
    build_sectlr(w.get());
    const uint8_t *body = w->SectionArea + kTrailerBodyOffset;
    EXPECT_EQ(be64(body + 13), 2000u);
    EXPECT_EQ(be64(body + 21), 15u);
    EXPECT_EQ(Bytes(body + 29, body + 37), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(be64(body + 37), 7u);
    pass(40, 1e10, 1); // the final trailer: totals
    EXPECT_EQ(w->SectionCounters[kC1], 10000000000LL);
    EXPECT_EQ(w->SectionCounters[kC2], 40);
    EXPECT_EQ(w->SectionCounters[kBaseC1], 0);
    EXPECT_EQ(w->SectionCounters[kBaseC2], 0);

    Side r(ZK_SECURITY_NONE, ""); // read side: totals only, bases untouched
    r->OpenMode = ZK_OPEN_READ;
    r->SectionCounters[kBaseC1] = 5;
    int32_t records = 9;
    double bytes = -3.0;
    uint8_t flag = 0;
    passcount(r.get(), &records, &bytes, &flag);
    EXPECT_EQ(r->SectionCounters[kC1], 0);
    EXPECT_EQ(r->SectionCounters[kC2], 9);
    EXPECT_EQ(r->SectionCounters[kBaseC1], 5);
}

// ---------------------------------------------------------------------------
// Kind-1 trailer MAC
// ---------------------------------------------------------------------------

TEST(SectionMac, MakeAndVerify)
{
    Bytes area(12);
    for (size_t i = 0; i < 12; ++i) area[i] = static_cast<uint8_t>(0x30 + 11 * i);
    for (int32_t final_flag : {0, 1}) {
        SCOPED_TRACE(final_flag);
        // The MAC is the CRC-32 of the 12 bytes (intermediate trailer: its
        // bytes 6..11 first copied over 0..5) seeded with bytes 8..11.
        Bytes input(area);
        if (final_flag == 0) std::copy(area.begin() + 6, area.end(), input.begin());
        const uint32_t seed = envtest::be32(input.data() + 8);
        const int32_t n = 12;
        uint32_t want = 0;
        zrkcrc3(input.data(), &n, &want, &seed);

        Bytes a(area);
        uint8_t mac[4] = {};
        int32_t rc = -1;
        fzarktmf(1, &rc, a.data(), mac, final_flag);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(envtest::be32(mac), want);
        EXPECT_NE(a, area); // the area is consumed

        Bytes b(area);
        fzarktmf(0, &rc, b.data(), mac, final_flag);
        EXPECT_EQ(rc, 0);
        for (int i = 0; i < 4; ++i) {
            Bytes c(area);
            mac[i] ^= 0x40;
            fzarktmf(0, &rc, c.data(), mac, final_flag);
            mac[i] ^= 0x40;
            EXPECT_EQ(rc, final_flag ? 359 : 358);
        }
        // An intermediate MAC depends on bytes 6..11 only.
        Bytes d(area);
        d[final_flag ? 0 : 11] ^= 1;
        fzarktmf(0, &rc, d.data(), mac, final_flag);
        EXPECT_EQ(rc, final_flag ? 359 : 358);
        if (final_flag == 0) {
            Bytes e(area);
            e[0] ^= 1;
            fzarktmf(0, &rc, e.data(), mac, final_flag);
            EXPECT_EQ(rc, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// check_sectlr over whole member sequences
// ---------------------------------------------------------------------------

struct Member {
    int32_t records;
    double bytes;
    int32_t physical_records; // including the one that holds the trailer
};
constexpr int32_t kRecord = 512; // fixed-length physical records
const std::vector<Member> kMembers = {{10, 1000, 4}, {5, 700, 2}, {1, 1, 1}};

struct File {
    std::vector<Bytes> blocks;   // one sealed envelope per member
    std::vector<Bytes> trailers; // one per member, then the final trailer
};

// The writer's side of a file with sections, as the flush and the close
// drive it: member header, one block, the trailer of each member, then the
// final trailer with the totals in a fresh physical record.
File write_file(int32_t kind)
{
    File f;
    Side w(kind, "sections");
    w->OpenMode = ZK_OPEN_WRITE;
    init_sec(w.get());
    int32_t records = 0, physical = 0;
    double bytes = 0;
    uint8_t *image = w->SectionArea + kTrailerImageOffset;
    uint8_t *check = w->SectionArea + kTrailerCheckOffset;
    int32_t rc = 0;
    for (const auto &m : kMembers) {
        build_memhdr(w.get());
        if (kind == ZK_SECURITY_AES) faesm(w.get(), w->MemberNumber);
        Bytes block(static_cast<size_t>(m.bytes) / 4 + 20, static_cast<uint8_t>(w->MemberNumber));
        f.blocks.push_back(envtest::seal(w.get(), block).env);
        records += m.records;
        bytes += m.bytes;
        physical += m.physical_records;
        const uint8_t no = 0;
        passcount(w.get(), &records, &bytes, &no);
        w->SectionCounters[kC3] = int64_t{m.physical_records} * kRecord;
        w->SectionCounters[kC4] = m.physical_records;
        build_sectlr(w.get());
        if (kind == ZK_SECURITY_KIND1) fzarktmf(1, &rc, w->SectionArea, check, 0);
        if (kind == ZK_SECURITY_AES) faestm(w.get(), 1, &rc, image + 3, 45, check);
        f.trailers.emplace_back(image, image + w->TrailerLength);
    }
    const uint8_t yes = 1;
    passcount(w.get(), &records, &bytes, &yes);
    w->SectionCounters[kC3] = int64_t{physical + 1} * kRecord;
    w->SectionCounters[kC4] = physical + 1;
    image[3] = static_cast<uint8_t>((image[3] & 0xF0) | 0x0F);
    build_sectlr(w.get());
    if (kind == ZK_SECURITY_KIND1) fzarktmf(1, &rc, w->SectionArea, check, 1);
    if (kind == ZK_SECURITY_AES) faestf(w.get(), 1, &rc, image + 3, 45, check);
    f.trailers.emplace_back(image, image + w->TrailerLength);
    return f;
}

struct ReadOptions {
    int32_t show = ZK_SHOW_ALL;
    int32_t start_switch = 0;
    size_t skipped = 0; // members passed over by a positioning skip (no block read)
    std::function<void(size_t, Bytes &)> damage;
    std::function<void(size_t, CmpControl *)> before_check;
};

// The reader's side: for each member the member keys, its block (unless
// skipped), the physical records, the counts, then the trailer as the
// element reader leaves it and its check. Returns the codes up to the
// first failure.
std::vector<int32_t> read_file(int32_t kind, const File &f, const ReadOptions &o = {})
{
    Side r(kind, "sections");
    r->OpenMode = ZK_OPEN_READ;
    r->ShowLevel = o.show;
    r->TrailerCheck = o.start_switch;
    std::vector<int32_t> codes;
    int32_t records = 0;
    double bytes = 0;
    for (size_t i = 0; i < f.trailers.size(); ++i) {
        const bool final_trailer = i == kMembers.size();
        if (!final_trailer) {
            r->MemberNumber = static_cast<int32_t>(i + 1);
            if (kind == ZK_SECURITY_AES) faesm(r.get(), r->MemberNumber);
            if (i >= o.skipped) {
                if (r->TrailerCheck != 0) r->TrailerCheck = 2; // a block read
                const auto opened = envtest::open(r.get(), f.blocks[i], envtest::header_byte1(kind), kind);
                EXPECT_EQ(opened.rc, 0);
                records += kMembers[i].records;
                bytes += kMembers[i].bytes;
            }
            r->PhysicalRecords += kMembers[i].physical_records;
        } else {
            r->PhysicalRecords += 1;
        }
        r->PhysicalBytes = double(r->PhysicalRecords) * kRecord;
        const uint8_t no = 0;
        passcount(r.get(), &records, &bytes, &no);
        Bytes t(f.trailers[i]);
        if (o.damage) o.damage(i, t);
        std::copy(t.begin() + 3, t.end(), r->SectionArea + kTrailerBodyOffset);
        r->TrailerLength = static_cast<int32_t>(t.size());
        if (o.before_check) o.before_check(i, r.get());
        codes.push_back(check_sectlr(r.get()));
        if (codes.back() != 0) break;
    }
    return codes;
}

class Sections : public ::testing::TestWithParam<int32_t> {
protected:
    int32_t kind() const { return GetParam(); }
    const File &file()
    {
        if (file_.trailers.empty()) file_ = write_file(kind());
        return file_;
    }
    // Damages byte `offset` of trailer `which` (element offsets).
    std::function<void(size_t, Bytes &)> flip(size_t which, size_t offset, uint8_t mask = 0x01)
    {
        return [=](size_t i, Bytes &t) {
            if (i == which) t.at(offset) ^= mask;
        };
    }
    File file_;
};

const std::vector<int32_t> kAllPass = {0, 0, 0, 0};

TEST_P(Sections, TrailerSizesAndTotals)
{
    const File &f = file();
    ASSERT_EQ(f.trailers.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Bytes &t = f.trailers[i];
        EXPECT_EQ(t.size(), size_t(kind() == 0 ? 48 : kind() == 1 ? 52 : 60));
        EXPECT_EQ(t[3], uint8_t(kind() * 16 + (i == 3 ? 0x0F : 0x07)));
        EXPECT_EQ(envtest::be32(t.data() + 4), i == 3 ? 3u : uint32_t(i + 1));
    }
    // The final trailer carries the totals over all members.
    EXPECT_EQ(be64(f.trailers[3].data() + 16), 1701u);
    EXPECT_EQ(be64(f.trailers[3].data() + 24), 16u);
    EXPECT_EQ(be64(f.trailers[3].data() + 32), 8u * kRecord);
    EXPECT_EQ(be64(f.trailers[3].data() + 40), 8u);
    EXPECT_EQ(be64(f.trailers[1].data() + 16), 700u);
    EXPECT_EQ(be64(f.trailers[1].data() + 40), 2u);
    EXPECT_EQ(read_file(kind(), f), kAllPass);
}

TEST_P(Sections, DamagedTrailers)
{
    const File &f = file();
    const int32_t tag = kind() == 2 ? 354 : kind() == 1 ? 358 : 0;
    const int32_t final_tag = kind() == 2 ? 355 : kind() == 1 ? 359 : 0;
    struct Row {
        size_t trailer, offset;
        std::vector<int32_t> codes;
    };
    std::vector<Row> rows = {
        {0, 7, {351}},          // member number
        {1, 23, {0, 352}},      // c1
        {1, 31, {0, 352}},      // c2
        {0, 39, {352}},         // c3
        {2, 47, {0, 0, 352}},   // c4
        {3, 23, {0, 0, 0, 352}}, // final c1
        {3, 47, {0, 0, 0, 352}}, // final c4
        {3, 4, {0, 0, 0, 351}},  // final member number
        {1, 10, {0, 0, 0, 0}},   // the time stamp is not checked
    };
    if (kind() != 0) {
        rows.push_back({0, 48, {tag}});
        rows.push_back({3, static_cast<size_t>(f.trailers[3].size() - 1), {0, 0, 0, final_tag}});
    }
    for (const auto &row : rows) {
        ReadOptions o;
        o.damage = flip(row.trailer, row.offset);
        EXPECT_EQ(read_file(kind(), f, o), row.codes) << "trailer " << row.trailer << " byte " << row.offset;
    }
}

TEST_P(Sections, ShowLevel2ChecksOnlyTheMemberNumber)
{
    const File &f = file();
    ReadOptions o;
    o.show = ZK_SHOW_ATTRIBUTES;
    o.damage = [](size_t i, Bytes &t) {
        t[20] ^= 1;          // c1
        t[44] ^= 1;          // c4
        t[t.size() - 1] ^= 1; // tag or MAC (or c4 again)
        (void)i;
    };
    EXPECT_EQ(read_file(kind(), f, o), kAllPass);
    o.damage = flip(2, 7);
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 0, 351}));
}

TEST_P(Sections, SwitchAfterPositioning)
{
    const File &f = file();
    // The first member skipped (no block read, its records not counted):
    // with the switch its trailer passes on the container counters alone,
    // then a block read turns it into 2 and the rest is checked again;
    // without it the first trailer's record counters fail.
    ReadOptions o;
    o.skipped = 1;
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{352}));
    o.start_switch = 1;
    EXPECT_EQ(read_file(kind(), f, o), kAllPass);
    // A MAC over check bytes of no block read is not checked (kind 1).
    if (kind() == 1) {
        ReadOptions stale;
        stale.start_switch = 2;
        stale.before_check = [](size_t i, CmpControl *c) {
            if (i == 0) c->CheckStale = 1;
        };
        stale.damage = flip(0, 50);
        EXPECT_EQ(read_file(kind(), f, stale), kAllPass);
        stale.damage = flip(1, 50); // the next block refreshed the area
        EXPECT_EQ(read_file(kind(), f, stale), (std::vector<int32_t>{0, 358}));
    }
    // Switch 1 still checks the container counters.
    o.damage = flip(0, 39);
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{352}));
    // ... but not the record counters nor the tag or MAC of a skipped member.
    o.damage = [](size_t i, Bytes &t) {
        if (i == 0) {
            t[20] ^= 1;
            if (t.size() > 48) t[50] ^= 1;
        }
    };
    EXPECT_EQ(read_file(kind(), f, o), kAllPass);
    // Switch 2: intermediate trailers are checked again.
    o.damage = flip(1, 23);
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 352}));
    if (kind() != 0) {
        o.damage = flip(2, 50);
        EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 0, kind() == 2 ? 354 : 358}));
    }
    // The final trailer's record counters and AES tag are not checked, its
    // container counters and a MAC are.
    o.damage = flip(3, 20);
    EXPECT_EQ(read_file(kind(), f, o), kAllPass);
    o.damage = flip(3, 44);
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 0, 0, 352}));
    o.damage = flip(3, f.trailers[3].size() - 1);
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 0, 0, kind() == 1 ? 359 : kind() == 0 ? 352 : 0}));
}

// A skip that passed over block data behind a trailer (records put after
// a flush, which the next trailer counts): that trailer's record and byte
// counters are not checked, its container counters, tag and MAC are, and
// the trailer after it is checked in full again.
TEST_P(Sections, SkipOverRecordsOfTheNextTrailer)
{
    const File &f = file();
    ReadOptions o;
    o.start_switch = 2; // a block read after the skip
    o.before_check = [](size_t i, CmpControl *c) {
        if (i == 1) c->SkipUncounted = 1;
    };
    EXPECT_EQ(read_file(kind(), f, o), kAllPass);
    o.damage = [](size_t i, Bytes &t) {
        if (i == 1) {
            t[23] ^= 1; // c1
            t[31] ^= 1; // c2
        }
    };
    EXPECT_EQ(read_file(kind(), f, o), kAllPass);
    o.damage = flip(1, 39); // c3
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 352}));
    o.damage = flip(2, 23); // the next trailer's c1
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 0, 352}));
    if (kind() != 0) {
        o.damage = flip(1, 50);
        EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, kind() == 2 ? 354 : 358}));
    }
}

// Kind 1: after a skip the Kind1Check area holds bytes of no block the
// reader deciphered; a MAC is checked only once a block of at least 5 bytes
// refreshed it (a shorter one carries and refreshes six bytes only).
TEST(SectionMac, NotCheckedUntilABlockRefreshedTheArea)
{
    Side w(ZK_SECURITY_KIND1, "stale");
    Side r(ZK_SECURITY_KIND1, "stale");
    for (const size_t d : {size_t{0}, size_t{4}, size_t{5}, size_t{40}}) {
        SCOPED_TRACE(d);
        r->CheckStale = 1;
        const auto sealed = envtest::seal(w.get(), Bytes(d, 0x41));
        const auto opened = envtest::open(r.get(), sealed.env, envtest::header_byte1(ZK_SECURITY_KIND1), 1);
        EXPECT_EQ(opened.rc, 0);
        EXPECT_EQ(r->CheckStale, d >= 5 ? 0 : 1);
    }
}

TEST_P(Sections, LayoutOfTheContainersKind)
{
    const File &f = file();
    ReadOptions o;
    o.before_check = [](size_t i, CmpControl *c) {
        if (i == 1) c->TrailerLength -= 1;
    };
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 11}));
    o.before_check = [](size_t i, CmpControl *c) {
        if (i == 1) c->SecurityKind = (c->SecurityKind + 1) % 3;
    };
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{0, 11}));
    o.before_check = {};
    o.damage = [](size_t i, Bytes &t) {
        if (i == 0) t[3] ^= 0x10; // the type of another kind
    };
    EXPECT_EQ(read_file(kind(), f, o), (std::vector<int32_t>{11}));
    EXPECT_EQ(check_sectlr(nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Sections, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param == 0 ? "None" : info.param == 1 ? "Kind1" : "Aes"); });

} // namespace
