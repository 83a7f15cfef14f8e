// Physical framing of ZARKFILEs written and read through the record
// interface: elements ending at every distance from a record's end (a lone
// 0x00 at the end of a record), section trailers ending exactly at a
// record's end, fix files with cut records (fill between records), sections
// with cut records, and empty records inserted by the write exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zarkexit.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

// ------------------------------------------------------------------
// The write exit of this program: while g_insert is on, it inserts the
// empty physical record (no payload, its checksum AABB) in front of every
// record whose first element begins at byte 4, as an exit may (but the
// first, which the reader's open must recognise).
// ------------------------------------------------------------------
bool g_insert = false;
bool g_inserted = false; // the current record had its empty record
int g_records = 0;       // records shown to the exit
int g_insertions = 0;
uint8_t g_empty[6] = {0x00, 0x04, 0x80, 0x00, 0xAA, 0xBB};

} // namespace

extern "C" void exk20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t * /*work*/)
{
    *answer = 0;
    if (!g_insert || *function != ZK_EXIT_RECORD) return;
    if (g_inserted) { // asked again for the record behind the inserted one
        g_inserted = false;
        return;
    }
    const uint8_t *r = *record;
    if (++g_records > 1 && *length >= 6 && r[2] == 0x80 && r[3] == 0x04) {
        g_inserted = true;
        ++g_insertions;
        *record = g_empty;
        *length = 6;
        *answer = 8;
    }
}

namespace {

// One write: the open values and the members (header fields, segment and
// user headers, records, each member flushed).
struct Plan {
    int32_t mode = ZK_METHOD_CX8;
    int32_t recformat = ZK_RECFM_FIX;
    int32_t recsize = 512;
    int32_t fixlen = 1;
    int32_t maxbuffer = 32768;
    int32_t maxrecords = 255;
    int32_t charset = ZK_CHARSET_ASCII;
    int32_t headers = ZRK_HEADERS_FILE;
    std::string password;
    bool insert_empty = false; // the write exit inserts empty records
    std::vector<Member> members;
    // Records put after a member's flush (they join that member: the next
    // header or the close writes them).
    std::vector<std::vector<Bytes>> after;
};

// The records a reader finds in member m.
std::vector<Bytes> records_of(const Plan &p, std::size_t m)
{
    std::vector<Bytes> r = p.members[m].records;
    if (m < p.after.size()) r.insert(r.end(), p.after[m].begin(), p.after[m].end());
    return r;
}

bool sections(const Plan &p)
{
    return (p.mode & 3) == ZK_METHOD_ADC && ((p.mode & 0xF8) != 0 || !p.password.empty());
}

std::string plan_text(const Plan &p)
{
    std::string s = "mode " + std::to_string(p.mode) + " recformat " + std::to_string(p.recformat) + " recsize " +
                    std::to_string(p.recsize) + " fixlen " + std::to_string(p.fixlen) + " maxbuffer " +
                    std::to_string(p.maxbuffer) + " maxrecords " + std::to_string(p.maxrecords) + " charset " +
                    std::to_string(p.charset) + " headers " + std::to_string(p.headers) +
                    (p.password.empty() ? "" : " password") + (p.insert_empty ? " inserting" : "") + " members";
    for (const Member &m : p.members) s += " " + std::to_string(m.records.size());
    for (const auto &a : p.after) s += " +" + std::to_string(a.size());
    return s;
}

// Writes the plan; the first code that is not 0.
int32_t write_plan(const std::string &path, const Plan &p)
{
    Handle w;
    OpenArgs a;
    a.mode = p.mode;
    a.recformat = p.recformat;
    a.recsize = p.recsize;
    a.fixlen = p.fixlen;
    a.maxbuffer = p.maxbuffer;
    a.maxrecords = p.maxrecords;
    a.charset = p.charset;
    a.headers = p.headers;
    a.exk20 = p.insert_empty ? "exk20" : " ";
    g_insert = p.insert_empty;
    g_inserted = false;
    g_records = 0;
    int32_t rc = w.open(path, a);
    if (rc == 0) {
        const std::string pw = password_for(p.mode, p.password);
        if (!pw.empty()) rc = w.pwd(pw);
    }
    for (std::size_t i = 0; i < p.members.size(); ++i) {
        const Member &m = p.members[i];
        if (rc != 0) break;
        if (p.headers != ZRK_HEADERS_NONE || sections(p)) {
            if ((rc = w.phd(m.header, 1)) != 0) break;
            if ((rc = w.psh(m.segment, 1)) != 0) break;
            if ((rc = w.puh(m.user)) != 0) break;
        }
        for (const Bytes &r : m.records)
            if ((rc = w.put(r)) != 0) break;
        if (rc == 0) rc = w.flu().rc;
        if (i < p.after.size())
            for (const Bytes &r : p.after[i])
                if (rc == 0) rc = w.put(r);
    }
    const int32_t close_rc = w.cls().rc;
    g_insert = false;
    return rc != 0 ? rc : close_rc;
}

// Writes the plan, reads the file back and compares: every record in
// order under its member's header, the reader ends with 2.
void roundtrip(const Plan &p)
{
    SCOPED_TRACE(plan_text(p));
    const std::string path = fiotest::scratch("framing");
    ASSERT_EQ(write_plan(path, p), 0);
    const ReadResult got = read_file(path, password_for(p.mode, p.password));
    ASSERT_EQ(got.open_rc, 0);
    EXPECT_EQ(got.end_rc, ZRK_RC_EOF);
    EXPECT_EQ(got.close_rc, 0);
    if (p.headers == ZRK_HEADERS_NONE && !sections(p)) {
        std::vector<Bytes> want, have;
        for (std::size_t m = 0; m < p.members.size(); ++m) {
            const std::vector<Bytes> r = records_of(p, m);
            want.insert(want.end(), r.begin(), r.end());
        }
        for (const Member &m : got.members) have.insert(have.end(), m.records.begin(), m.records.end());
        ASSERT_EQ(have.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(have[i], want[i]) << "record " << i;
        return;
    }
    ASSERT_EQ(got.members.size(), p.members.size());
    for (std::size_t m = 0; m < p.members.size(); ++m) {
        EXPECT_EQ(got.members[m].header.name, p.members[m].header.name) << "member " << m;
        EXPECT_EQ(got.members[m].segment, p.members[m].segment) << "member " << m;
        const std::vector<Bytes> want = records_of(p, m);
        ASSERT_EQ(got.members[m].records.size(), want.size()) << "member " << m;
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got.members[m].records[i], want[i]) << "member " << m << " record " << i;
    }
}

Bytes random_bytes(std::mt19937 &rng, std::size_t n)
{
    Bytes b(n);
    for (auto &v : b) v = static_cast<uint8_t>(rng());
    return b;
}

} // namespace

// An element that ends with one payload byte left in a record: the byte is
// a lone 0x00 (fill, or the separator of a trailer), and the next element
// begins in the next record, with its own 0x00 or with its length.
TEST(ZrkFraming, LoneZeroAtTheEndOfARecord)
{
    // Blocks of random records into 512-byte records: elements end at
    // every distance from a record's end.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        Plan p;
        p.recsize = 512;
        p.maxbuffer = 2048;
        p.maxrecords = 17;
        std::vector<Bytes> records;
        for (int i = 0; i < 120; ++i) records.push_back(random_bytes(rng, rng() % 2042));
        p.members = {member_of("lone", std::move(records))};
        roundtrip(p);
        if (HasFatalFailure()) return;
    }
}

// The lone byte at the very end of the file: every record comes, then a
// clean end.
TEST(ZrkFraming, LoneZeroAtTheEndOfTheFile)
{
    for (int n = 60; n <= 100; ++n) {
        std::mt19937 rng(static_cast<uint32_t>(n));
        Plan p;
        p.recsize = 100;
        p.headers = ZRK_HEADERS_NONE;
        p.members = {member_of("", {random_bytes(rng, static_cast<std::size_t>(n))})};
        roundtrip(p);
        if (HasFatalFailure()) return;
    }
}

namespace {

// A record of n bytes that compresses to itself (stored).
Bytes pattern(std::size_t n, uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

uint64_t be64(const Bytes &b, std::size_t at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

} // namespace

// A member trailer that ends exactly at a physical record's end: the next
// member's trailer counts only its own records (c3, c4), and the first
// record after the flush carries the mark 2.
TEST(ZrkFraming, TrailerEndingAtARecordsEnd)
{
    const struct {
        int32_t mode;
        const char *password;
        uint8_t type; // trailer type byte of an intermediate trailer
        std::size_t length;
    } cases[] = {{0x0B, "", 0x07, 48}, {0x13, "", 0x17, 52}, {0x23, "", 0x27, 60}, {0x03, "secret", 0x17, 52}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.mode);
        Plan p;
        p.mode = k.mode;
        p.password = k.password;
        p.recsize = 200;
        p.headers = ZRK_HEADERS_SECTIONS;
        Member m = member_of("abc", {});
        // The first record length whose member trailer fills record 0.
        std::size_t n = 0;
        const std::string probe = fiotest::scratch("probe");
        for (; n < 150; ++n) {
            m.records = {pattern(n, 1)};
            p.members = {m};
            ASSERT_EQ(write_plan(probe, p), 0);
            const Bytes f = file_bytes(probe);
            const std::size_t at = 198 - k.length;
            if (f.size() >= 200 && f[at] == 0x00 && f[at + 1] == 0x80 && f[at + 2] == k.length - 3 &&
                f[at + 3] == k.type)
                break;
        }
        ASSERT_LT(n, 150u);
        Member m2 = member_of("abc", {pattern(10, 2)});
        Member m3 = member_of("abc", {pattern(10, 3)});
        m.records = {pattern(n, 1)};
        p.members = {m, m2, m3};
        roundtrip(p);
        const std::string path = fiotest::scratch("exact");
        ASSERT_EQ(write_plan(path, p), 0);
        const Bytes f = file_bytes(path);
        ASSERT_EQ(f.size() % 200, 0u);
        ASSERT_GE(f.size(), 600u);
        EXPECT_EQ(f[200 + 4], 0x02); // the first record after the flush
        // The payload of the records, each byte with its record's number:
        // member 2 begins record 1, its trailer counts the records from
        // there to the one holding its end.
        Bytes payload;
        std::vector<std::size_t> from;
        for (std::size_t r = 0; r < f.size() / 200; ++r)
            for (std::size_t i = 4; i < 198; ++i) {
                payload.push_back(f[r * 200 + i]);
                from.push_back(r);
            }
        bool found = false;
        for (std::size_t at = 0; at + k.length <= payload.size(); ++at) {
            if (from[at] >= 1 && payload[at] == 0x00 && payload[at + 1] == 0x80 && payload[at + 2] == k.length - 3 &&
                payload[at + 3] == k.type && payload[at + 7] == 2) {
                found = true;
                const uint64_t records = from[at + k.length - 1];
                EXPECT_EQ(be64(payload, at + 3 + 29), 200 * records);
                EXPECT_EQ(be64(payload, at + 3 + 37), records);
                break;
            }
        }
        EXPECT_TRUE(found);
    }
}

// Fix files with cut records (fixlen 0): the fix writer fills each short
// record with NULs up to the record size, and the detecting reader
// delivers the records between the fill, whatever their lengths.
TEST(ZrkFraming, FixFilesWithCutRecords)
{
    // Two records, one block each: the second block's record follows fill
    // of every length.
    for (int n = 60; n <= 100; ++n) {
        std::mt19937 rng(static_cast<uint32_t>(n));
        Plan p;
        p.recsize = 100;
        p.fixlen = 0;
        p.maxrecords = 1;
        p.headers = ZRK_HEADERS_NONE;
        p.members = {member_of("", {random_bytes(rng, static_cast<std::size_t>(n)), random_bytes(rng, 3)})};
        roundtrip(p);
        if (HasFatalFailure()) return;
    }
    // Every method and encoding, records of random lengths (cut records of
    // every length, length words of every low byte).
    const int32_t modes[] = {ZK_METHOD_CX8, ZK_METHOD_CX7, ZK_METHOD_VR8, ZK_METHOD_ADC};
    std::mt19937 rng(77);
    for (int32_t mode : modes) {
        for (int32_t recsize : {100, 130, 303, 1000, 4095}) {
            Plan p;
            p.mode = mode;
            p.recsize = recsize;
            p.fixlen = 0;
            p.maxrecords = 1 + static_cast<int32_t>(rng() % 3);
            p.charset = mode == ZK_METHOD_CX7 && recsize == 303 ? ZK_CHARSET_EBCDIC : ZK_CHARSET_ASCII;
            for (int m = 0; m < 2; ++m) {
                std::vector<Bytes> records;
                for (int i = 0; i < 40; ++i) records.push_back(random_bytes(rng, rng() % 700));
                p.members.push_back(member_of("m" + std::to_string(m), std::move(records)));
            }
            roundtrip(p);
            if (HasFatalFailure()) return;
        }
    }
}

// Empty records that the write exit inserts where an element begins are
// framed like any other and counted alike by writer and reader.
TEST(ZrkFraming, EmptyRecordsInsertedByTheWriteExit)
{
    const struct {
        int32_t mode;
        int32_t recformat;
        int32_t recsize;
        int32_t fixlen;
    } cases[] = {{0x0B, ZK_RECFM_FIX, 303, 1},        {0x0B, ZK_RECFM_VARIABLE, 303, 1},
                 {0x23, ZK_RECFM_FIX, 512, 1},        {ZK_METHOD_CX8, ZK_RECFM_FIX, 200, 1},
                 {ZK_METHOD_VR8, ZK_RECFM_VARIABLE, 200, 0}};
    std::mt19937 rng(8);
    for (const auto &k : cases) {
        Plan p;
        p.mode = k.mode;
        p.recformat = k.recformat;
        p.recsize = k.recsize;
        p.fixlen = k.fixlen;
        p.maxrecords = 3;
        p.insert_empty = true;
        for (int m = 0; m < 3; ++m) {
            std::vector<Bytes> records;
            for (int i = 0; i < 10; ++i) records.push_back(random_bytes(rng, rng() % 300));
            p.members.push_back(member_of("m" + std::to_string(m), std::move(records)));
        }
        g_insertions = 0;
        roundtrip(p);
        EXPECT_GE(g_insertions, 2);
        if (HasFatalFailure()) return;
    }
    // A member that opens a record and whose trailer begins at every
    // distance from that record's end: the empty record in front of it is
    // counted also when c3 and c4 are split over two records.
    for (int32_t recformat : {ZK_RECFM_FIX, ZK_RECFM_VARIABLE}) {
        for (std::size_t n = 20; n <= 110; ++n) {
            Plan p;
            p.mode = 0x0B;
            p.recformat = recformat;
            p.recsize = 200;
            p.insert_empty = true;
            p.members = {member_of("abc", {pattern(10, 1)}), member_of("abc", {pattern(n, 2)}),
                         member_of("abc", {pattern(10, 3)})};
            roundtrip(p);
            if (HasFatalFailure()) return;
        }
    }
}

// Sections in cut records: the trailers count the records at the lengths
// they are written with, in variable and fix files, and an encrypted
// file costs about what the plain adc file costs.
TEST(ZrkFraming, SectionsWithCutRecords)
{
    const struct {
        int32_t mode;
        const char *password;
    } modes[] = {{0x0B, ""}, {0x13, ""}, {0x23, ""}, {0x03, "secret"}, {0x1B, ""}};
    std::mt19937 rng(9);
    for (const auto &k : modes) {
        for (int32_t recformat : {ZK_RECFM_VARIABLE, ZK_RECFM_FIX}) {
            for (int32_t recsize : {90, 200, 1000, 32760}) {
                Plan p;
                p.mode = k.mode;
                p.password = k.password;
                p.recformat = recformat;
                p.recsize = recsize;
                p.fixlen = 0;
                p.headers = ZRK_HEADERS_SECTIONS;
                p.maxrecords = 1 + static_cast<int32_t>(rng() % 20);
                for (int m = 0; m < 3; ++m) {
                    std::vector<Bytes> records;
                    const int n = static_cast<int>(rng() % 30);
                    for (int i = 0; i < n; ++i) records.push_back(random_bytes(rng, rng() % 400));
                    p.members.push_back(member_of("m" + std::to_string(m), std::move(records)));
                }
                roundtrip(p);
                if (HasFatalFailure()) return;
            }
        }
    }

    // A text of 1001 bytes: encrypted in cut records it stays near the
    // size of the plain adc file.
    std::string text;
    while (text.size() < 1001) text += "The quick brown fox jumps over the lazy dog " + std::to_string(text.size());
    text.resize(1001);
    const Member m = member_of("text", {fiotest::bytes(text)});
    Plan plain;
    plain.mode = ZK_METHOD_ADC;
    plain.recformat = ZK_RECFM_VARIABLE;
    plain.recsize = 32760;
    plain.fixlen = 0;
    plain.members = {m};
    Plan aes = plain;
    aes.mode = 0x23;
    aes.headers = ZRK_HEADERS_SECTIONS;
    const std::string a = fiotest::scratch("plain"), b = fiotest::scratch("aes");
    ASSERT_EQ(write_plan(a, plain), 0);
    ASSERT_EQ(write_plan(b, aes), 0);
    const std::size_t plain_size = file_bytes(a).size(), aes_size = file_bytes(b).size();
    EXPECT_LT(aes_size, plain_size + 400) << plain_size;
    roundtrip(aes);
}

namespace {

// A random plan of small physical records, so that elements and trailers
// end at every distance from a record's end.
Plan random_plan(std::mt19937 &rng)
{
    static const int32_t kModes[] = {ZK_METHOD_CX8, ZK_METHOD_CX7, ZK_METHOD_VR8, ZK_METHOD_ADC,
                                     0x0B,          0x13,          0x23,          0x1B};
    static const int32_t kBuffers[] = {2048, 4096, 6000, 16384, 65536};
    Plan p;
    p.mode = kModes[rng() % 8];
    const bool printable = p.mode == ZK_METHOD_CX7;
    const bool adc = (p.mode & 3) == ZK_METHOD_ADC;
    if (p.mode == ZK_METHOD_ADC && rng() % 3 == 0) p.password = "pass word";
    if (printable) {
        p.recformat = rng() % 2 == 0 ? ZK_RECFM_FIX : ZK_RECFM_STREAM;
    } else {
        p.recformat = rng() % 2 == 0 ? ZK_RECFM_FIX : ZK_RECFM_VARIABLE;
    }
    const int32_t least = p.recformat == ZK_RECFM_VARIABLE ? 82 : 80;
    p.recsize = least + static_cast<int32_t>(rng() % static_cast<unsigned>(601 - least));
    p.fixlen = static_cast<int32_t>(rng() % 2);
    p.charset = rng() % 4 == 0 ? ZK_CHARSET_EBCDIC : ZK_CHARSET_ASCII;
    p.maxbuffer = kBuffers[rng() % 5];
    p.maxrecords = 1 + static_cast<int32_t>(rng() % (adc ? 40 : 20));
    p.headers = sections(p) ? ZRK_HEADERS_SECTIONS : static_cast<int32_t>(rng() % 2);
    p.insert_empty = !printable && rng() % 5 == 0;
    const uint32_t most = adc ? 3000 : static_cast<uint32_t>(std::min(p.maxbuffer - 7, 3000));
    const int members = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < members; ++m) {
        Member mem = member_of("file" + std::to_string(m), {});
        if (p.headers != ZRK_HEADERS_NONE && rng() % 3 == 0) mem.segment = random_bytes(rng, rng() % 40);
        // Without headers a flush needs a record before it.
        const int n = static_cast<int>(rng() % 25) + (p.headers == ZRK_HEADERS_NONE ? 1 : 0);
        for (int i = 0; i < n; ++i) {
            const uint32_t pick = rng() % 6;
            const std::size_t len = pick == 0 ? 0 : pick == 1 ? most : rng() % (pick == 2 ? most + 1 : 200);
            mem.records.push_back(rng() % 2 == 0 ? random_bytes(rng, len) : pattern(len, static_cast<uint8_t>(i)));
        }
        p.members.push_back(std::move(mem));
        std::vector<Bytes> after;
        if (rng() % 4 == 0)
            for (uint32_t i = rng() % 4; i > 0; --i) after.push_back(random_bytes(rng, rng() % 300));
        p.after.push_back(std::move(after));
    }
    return p;
}

} // namespace

// Seeded random write-then-read runs over small records of both
// encodings, fix and variable (or stream) files, full and cut records,
// with and without sections, and empty records inserted by the exit.
// ZARK_FRAMING_RUNS sets the number of runs, ZARK_FRAMING_FROM the first.
TEST(ZrkFraming, RandomWriteThenRead)
{
    const char *env = std::getenv("ZARK_FRAMING_RUNS");
    const char *from = std::getenv("ZARK_FRAMING_FROM");
    const long runs = env != nullptr ? std::strtol(env, nullptr, 10) : 600;
    const long first = from != nullptr ? std::strtol(from, nullptr, 10) : 0;
    for (long i = first; i < first + runs; ++i) {
        std::mt19937 rng(static_cast<uint32_t>(1000 + i));
        SCOPED_TRACE("run " + std::to_string(i));
        roundtrip(random_plan(rng));
        if (HasFatalFailure()) return;
    }
}
