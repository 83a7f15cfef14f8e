// Whole containers: every method, both encodings, several members, with
// and without SecurityKind 1 and 2, written and read back through the
// container calls with the real methods; truncated copies.
#include <gtest/gtest.h>

#include "cmp_roundtrip.h"

using namespace cmptest;

namespace {

std::vector<Member> some_members(std::mt19937 &rng, int count, bool printable)
{
    std::vector<Member> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(Member{"member" + std::to_string(i + 1),
                             some_records(rng, 20 + rng() % 400, static_cast<int32_t>(1 + rng() % 3000), printable)});
    }
    return out;
}

// Only the four layout options vary; maxbuffer is always 16, and framing is set last because
// natural_framing derives it from the options already filled in.
Container container_for(int32_t mode, int32_t fixlen, int32_t charset, int32_t recsize)
{
    Container k;
    k.options.mode = mode;
    k.options.fixlen = fixlen;
    k.options.charset = charset;
    k.options.recsize = recsize;
    k.options.maxbuffer = 16;
    k.options.framing = natural_framing(k.options);
    return k;
}

// The size check is an ASSERT so the test stops before indexing got.members past its end. Each
// member is compared on name, record count, then the full record vectors, and the read must have
// ended with ZK_RC_EOF.
void expect_same(const std::vector<Member> &want, const ReadResult &got)
{
    ASSERT_EQ(got.rc, ZK_RC_EOF);
    ASSERT_EQ(got.members.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.members[i].name, want[i].name);
        ASSERT_EQ(got.members[i].records.size(), want[i].records.size()) << i;
        EXPECT_TRUE(got.members[i].records == want[i].records) << i;
    }
}

} // namespace

// Covers four modes times two fixlen values, eight containers in all, each written and read back
// with three members.
TEST(CmpContainer, EveryMethodBothEncodingsSeveralMembers)
{
    std::mt19937 rng(77);
    for (const int32_t mode : {0, 1, 2, 3}) {
        for (const int32_t fixlen : {1, 0}) {
            const int32_t charset = static_cast<int32_t>(rng() % 2);
            // Mode 1 gets a record size from 80 to 4095, the others from 80 to 8079. Only mode 1
            // asks some_members for printable records.
            const int32_t recsize = mode == 1 ? 80 + static_cast<int32_t>(rng() % 4016)
                                              : 80 + static_cast<int32_t>(rng() % 8000);
            SCOPED_TRACE(testing::Message() << "mode " << mode << " fixlen " << fixlen << " recsize " << recsize);
            const Container k = container_for(mode, fixlen, charset, recsize);
            const auto members = some_members(rng, 3, mode == 1);
            const std::string path = fiotest::scratch("whole");
            ASSERT_EQ(write_container(path, k, members), 0);
            expect_same(members, read_container(path));
        }
    }
}

TEST(CmpContainer, SecurityKinds)
{
    std::mt19937 rng(78);
    struct Case {
        const char *what;
        int32_t mode;
        bool sections;
    };
    const Case cases[] = {{"kind 1 from the mode", 0x13, true},
                          {"kind 1 switched on by the password", 0x03, false},
                          {"AES", 0x23, true},
                          {"sections without security", 0x03, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Container c = container_for(k.mode, 1, 1, 80 + static_cast<int32_t>(rng() % 2000));
        c.sections = k.sections;
        // Only mode 0x03 with sections counts as unsecured; that case writes with an empty
        // password and skips the wrong-password reads below.
        const bool secured = k.mode != 0x03 || !k.sections;
        c.password = secured ? "secret password" : "";
        const auto members = some_members(rng, 3, false);
        const std::string path = fiotest::scratch("sec");
        ASSERT_EQ(write_container(path, c, members), 0);
        expect_same(members, read_container(path, c.password));
        if (!secured) continue;
        EXPECT_EQ(read_container(path).rc, ZK_CMP_RC_PASSWORD);                // no password
        EXPECT_EQ(read_container(path, "secret passwort").rc, ZK_CMP_RC_PASSWORD); // another one
    }
}

TEST(CmpContainer, TruncatedCopiesWithMembers)
{
    std::mt19937 rng(79);
    for (const int32_t mode : {0x03, 0x13, 0x23}) {
        Container c = container_for(mode, 1, 1, 160);
        c.sections = true;
        c.password = mode == 0x03 ? "" : "pw";
        std::vector<Member> members;
        for (int i = 0; i < 3; ++i) members.push_back(Member{"m" + std::to_string(i), some_records(rng, 30, 200)});
        const std::string path = fiotest::scratch("trunc");
        ASSERT_EQ(write_container(path, c, members), 0);
        const Bytes whole = fiotest::read_file(path);
        // With fixlen 1 and recsize 160, the written file must consist of whole 160-byte records.
        ASSERT_EQ(whole.size() % 160, 0u);
        expect_same(members, read_container(path, c.password));
        // A cut anywhere (record boundaries, inside records) is damage.
        const std::string cut = fiotest::scratch("cut");
        // The step is 1 after a multiple of 160 and 37 otherwise, so cuts run 0, 1, 38, 75, 112,
        // 149, 186. The empty file at 0 is included, and every prefix shorter than the whole file
        // must fail to end cleanly.
        for (std::size_t at = 0; at < whole.size(); at += (at % 160 == 0 ? 1 : 37)) {
            fiotest::write_file(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at)));
            const ReadResult r = read_container(cut, c.password);
            EXPECT_NE(r.rc, ZK_RC_EOF) << "mode " << mode << " cut at " << at;
        }
    }
}

TEST(CmpContainer, TruncatedCopiesWithoutMembers)
{
    std::mt19937 rng(80);
    for (const int32_t mode : {0, 1, 3}) {
        Container c = container_for(mode, 0, 1, 300);
        std::vector<Member> members{Member{"only", some_records(rng, 200, 150, mode == 1)}};
        // Limiting each block to 20 records makes every clean prefix below hold a multiple of 20
        // records.
        c.max_records = 20;
        const std::string path = fiotest::scratch("trunc0");
        ASSERT_EQ(write_container(path, c, members), 0);
        const Bytes whole = fiotest::read_file(path);
        expect_same(members, read_container(path));

        // The offsets at which physical records begin in the file, and
        // which of them begin with an element (with cut records every
        // element begins a record).
        std::vector<std::size_t> starts;
        std::vector<bool> element;
        {
            std::size_t at = 0;
            for (const Bytes &rec : physical_records(path)) {
                starts.push_back(at);
                // For mode 1 the fourth byte must be 'b' or 'f'; otherwise the third and fourth
                // bytes must be 0x80 and 0x04.
                element.push_back(mode == 1 ? (rec[3] == 'b' || rec[3] == 'f') : (rec[2] == 0x80 && rec[3] == 0x04));
                // Advances past the record plus its one line-end byte (mode 1) or two-byte prefix,
                // so that the sum must equal the file size at the end.
                at += rec.size() + (mode == 1 ? 1 : 2); // a line end or a length prefix
            }
            // The end of the file is added as a final boundary marked as an element. The boundary
            // loop below excludes both it and offset 0.
            starts.push_back(at);
            element.push_back(true);
            ASSERT_EQ(at, whole.size());
        }
        const std::string cut = fiotest::scratch("cut0");
        // Cuts every 13 bytes from offset 1. A reported damage is accepted, but a clean end must
        // yield a prefix of the member's records made of whole blocks.
        for (std::size_t at = 1; at < whole.size(); at += 13) {
            fiotest::write_file(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at)));
            const ReadResult r = read_container(cut);
            if (r.rc != ZK_RC_EOF) continue; // damage reported
            // A clean end gives exactly the records of the whole blocks before it.
            ASSERT_EQ(r.members.size(), 1u);
            const auto &got = r.members[0].records;
            ASSERT_LE(got.size(), members[0].records.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), members[0].records.begin())) << at;
            EXPECT_EQ(got.size() % 20, 0u) << at; // whole blocks only
        }
        // Every record boundary: clean where an element begins (the records
        // of the blocks before it), damage inside an element.
        int clean = 0;
        // Clean boundaries are counted in order: the first expects 0 records, the second 20, the
        // third 40, and so on. Boundaries that fall inside an element must report damage or an end
        // inside an element.
        for (std::size_t k = 1; k + 1 < starts.size(); ++k) {
            fiotest::write_file(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(starts[k])));
            const ReadResult r = read_container(cut);
            if (element[k]) {
                ASSERT_EQ(r.rc, ZK_RC_EOF) << "mode " << mode << " record " << k;
                EXPECT_EQ(r.members[0].records.size(), 20u * static_cast<std::size_t>(clean++));
            } else {
                EXPECT_TRUE(r.rc == ZK_CMP_RC_DAMAGED || r.rc == ZK_CMP_RC_EOF_IN_ELEMENT)
                    << "mode " << mode << " record " << k << " rc " << r.rc;
            }
        }
        // At least four boundaries must have ended cleanly, so element starts were actually found
        // and checked.
        EXPECT_GT(clean, 3);
    }
}
