// Random round trips through zrkput and zrkget: every method, both
// encodings, no password, kind 1 and AES, record lengths up to the
// method's maximum, several block sizes and record limits, several input
// files per ZARKFILE, and members of other methods behind them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zrk_test_util.h"

using namespace zrktest;

namespace {

struct Case {
    const char *name;
    int32_t mode;
    int32_t maxbuffer;
    int32_t maxrecords;
    int32_t charset;
    int32_t recformat;
    int32_t recsize;
    uint32_t longest;  // the longest record the block admits
    const char *backend; // ZK_FAST_SUPPORT / ZK_ZEDC_SUPPORT for adc, or null
};

// The adc back-end for the blocks written and read while alive.
class Backend {
public:
    explicit Backend(const char *which)
    {
        unsetenv("ZK_FAST_SUPPORT");
        unsetenv("ZK_ZEDC_SUPPORT");
        if (which != nullptr) setenv(which, "ON", 1);
    }
    ~Backend()
    {
        unsetenv("ZK_FAST_SUPPORT");
        unsetenv("ZK_ZEDC_SUPPORT");
    }
};

std::vector<Member> make_members(std::mt19937 &rng, const Case &c, int files, size_t records)
{
    std::vector<Member> ms;
    for (int f = 0; f < files; ++f) {
        Member m;
        m.header.name = "input" + std::to_string(f) + ".dat";
        m.header.organisation = f % 2 == 0 ? 0 : 1;
        m.header.recformat = f % 2 == 0 ? 1 : 0;
        m.header.recsize = 80 + f;
        m.header.blksize = 800 * f;
        m.header.sysid[1] = static_cast<uint8_t>(4 + f);
        m.segment = {static_cast<uint8_t>(f), 0x0A, 0x0D};
        m.user = fiotest::bytes("user header " + std::to_string(f));
        m.records = random_records(rng, records / static_cast<size_t>(files) + 1, c.longest);
        // The extremes of each member: an empty record and the longest.
        m.records.push_back(Bytes{});
        m.records.push_back(Bytes(c.longest, static_cast<uint8_t>('A' + f)));
        ms.push_back(std::move(m));
    }
    return ms;
}

void expect_same(const std::vector<Member> &want, const ReadResult &got, const char *what)
{
    ASSERT_EQ(got.open_rc, 0) << what;
    EXPECT_EQ(got.end_rc, ZK_RC_EOF) << what;
    EXPECT_EQ(got.close_rc, 0) << what;
    ASSERT_EQ(got.members.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const Member &w = want[i];
        const Member &g = got.members[i];
        EXPECT_EQ(g.header.name, w.header.name) << what << " member " << i;
        EXPECT_EQ(g.header.organisation, w.header.organisation) << what << " member " << i;
        EXPECT_EQ(g.header.recformat, w.header.recformat) << what << " member " << i;
        EXPECT_EQ(g.header.recsize, w.header.recsize) << what << " member " << i;
        EXPECT_EQ(g.header.blksize, w.header.blksize) << what << " member " << i;
        EXPECT_EQ(g.header.sysid[1], w.header.sysid[1]) << what << " member " << i;
        EXPECT_EQ(g.segment, w.segment) << what << " member " << i;
        ASSERT_EQ(g.records.size(), w.records.size()) << what << " member " << i;
        for (size_t r = 0; r < w.records.size(); ++r)
            ASSERT_EQ(g.records[r], w.records[r]) << what << " member " << i << " record " << r;
    }
}

const Case kCases[] = {
    {"cx8 2K", ZK_METHOD_CX8, 2048, 255, 1, ZK_RECFM_FIX, 4096, 2041, nullptr},
    {"cx8 32K max 7", ZK_METHOD_CX8, 32768, 7, 1, ZK_RECFM_VARIABLE, 4096, 32761, nullptr},
    {"cx8 64K ebcdic", ZK_METHOD_CX8, 64, 255, 0, ZK_RECFM_FIX, 32760, 32764, nullptr},
    {"cx8 2.5M max 1", ZK_METHOD_CX8, 3000000, 1, 1, ZK_RECFM_FIX, 512, 32764, nullptr},
    {"cx7 4K", ZK_METHOD_CX7, 4096, 255, 1, ZK_RECFM_FIX, 4095, 4089, nullptr},
    {"cx7 32K stream ebcdic", ZK_METHOD_CX7, 32768, 100, 0, ZK_RECFM_STREAM, 2000, 32761, nullptr},
    {"vr8 8K", ZK_METHOD_VR8, 8192, 255, 1, ZK_RECFM_FIX, 1024, 8185, nullptr},
    {"vr8 128K max 0", ZK_METHOD_VR8, 131072, 0, 1, ZK_RECFM_VARIABLE, 32760, 32764, nullptr},
    {"adc", ZK_METHOD_ADC, 0, 4095, 1, ZK_RECFM_FIX, 4096, 65536, nullptr},
    {"adc max 3 variable", ZK_METHOD_ADC, 0, 3, 1, ZK_RECFM_VARIABLE, 1000, 65536, nullptr},
    {"adc store", 0x0B, 0, 4095, 1, ZK_RECFM_FIX, 4096, 65536, nullptr},
    {"adc fast", ZK_METHOD_ADC, 0, 4095, 1, ZK_RECFM_FIX, 8192, 65536, "ZK_FAST_SUPPORT"},
    {"adc deflate", ZK_METHOD_ADC, 0, 500, 0, ZK_RECFM_FIX, 4096, 65536, "ZK_ZEDC_SUPPORT"},
    {"adc kind 1", 0x13, 0, 4095, 1, ZK_RECFM_FIX, 4096, 65536, nullptr},
    {"adc kind 1 store", 0x1B, 0, 4095, 1, ZK_RECFM_FIX, 4096, 65536, nullptr},
    {"adc aes", 0x23, 0, 4095, 1, ZK_RECFM_FIX, 4096, 65536, nullptr},
    {"adc aes fast", 0x23, 0, 50, 1, ZK_RECFM_FIX, 2048, 65536, "ZK_FAST_SUPPORT"},
    {"adc aes store", 0x2B, 0, 4095, 1, ZK_RECFM_FIX, 4096, 65536, nullptr},
};

} // namespace

TEST(ZrkRoundTrip, EveryMethodAndSecurity)
{
    std::mt19937 rng(20260613);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Backend backend(c.backend);
        OpenArgs a;
        a.mode = c.mode;
        a.maxbuffer = c.maxbuffer;
        a.maxrecords = c.maxrecords;
        a.charset = c.charset;
        a.recformat = c.recformat;
        a.recsize = c.recsize;
        const int files = 1 + static_cast<int>(rng() % 3);
        const auto members = make_members(rng, c, files, 120);
        const std::string path = fiotest::scratch("rt");
        ASSERT_EQ(write_file(path, a, members), 0);
        expect_same(members, read_file(path, password_for(c.mode, "")), c.name);
    }
}

// Members written by separate opens with other methods, block sizes and
// character sets, put one behind the other in one file: the reader
// answers 6 at each file header and restores every member.
TEST(ZrkRoundTrip, MembersOfOtherMethodsBehindEachOther)
{
    std::mt19937 rng(77);
    struct MethodRun {
        int32_t mode, maxbuffer, charset;
        uint32_t longest;
    };
    const MethodRun parts[] = {{ZK_METHOD_CX8, 32768, 1, 32761}, {ZK_METHOD_ADC, 0, 1, 65536},
                          {ZK_METHOD_VR8, 2048, 0, 2041}, {ZK_METHOD_CX8, 262144, 0, 32764},
                          {ZK_METHOD_ADC, 0, 0, 3000}, {ZK_METHOD_VR8, 4096, 1, 4089}};
    Bytes whole;
    std::vector<Member> all;
    for (const MethodRun &p : parts) {
        OpenArgs a;
        a.mode = p.mode;
        a.maxbuffer = p.maxbuffer;
        a.charset = p.charset;
        a.recsize = 2048;
        const Case c{"", p.mode, p.maxbuffer, 255, p.charset, 1, 2048, p.longest, nullptr};
        auto members = make_members(rng, c, 1 + static_cast<int>(rng() % 2), 60);
        const std::string path = fiotest::scratch("part");
        ASSERT_EQ(write_file(path, a, members), 0);
        const Bytes b = file_bytes(path);
        whole.insert(whole.end(), b.begin(), b.end());
        all.insert(all.end(), members.begin(), members.end());
    }
    const std::string path = fiotest::scratch("whole");
    write_bytes(path, whole);
    const ReadResult got = read_file(path);
    expect_same(all, got, "concatenated");
    // One 6 at each file header after the first; a member's blocks whose
    // size differs from an earlier member's read on without another.
    EXPECT_EQ(got.next_file_answers, static_cast<int>(all.size()) - 1);
}
