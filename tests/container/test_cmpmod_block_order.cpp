// The order of adc blocks: every block carries its writer's block counter,
// one more than the block before it, so a reader refuses blocks that were
// swapped, dropped, repeated or replaced by a copy of another block (63;
// AES finds them first, 29). A writer's open or flush (the record marked
// 2), a zrkpos skip and block data the element reader passes over start
// the count afresh: files joined one behind the other and members reached
// by zrkpos read as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cmp_test_util.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

// Records of ordinary text lines (blocks of equal records compress to
// blocks of nearly equal size).
std::vector<Bytes> text_lines(int from, int count)
{
    std::vector<Bytes> out;
    for (int i = from; i < from + count; ++i) {
        char line[48];
        const int n = std::snprintf(line, sizeof line, "line %06d of some ordinary text", i);
        out.emplace_back(line, line + n);
    }
    return out;
}

// Variable records cut to their content (fixlen 0): every block begins a
// physical record, and a small record limit makes many blocks.
OpenArgs adc_args(int32_t mode, int32_t headers = ZRK_HEADERS_FILE, int32_t fixlen = 0)
{
    OpenArgs a;
    a.mode = mode;
    a.recformat = ZK_RECFM_VARIABLE;
    a.recsize = 2048;
    a.maxrecords = 8;
    a.fixlen = fixlen;
    a.headers = headers;
    return a;
}

// The physical records grouped by the elements that begin at their start
// (element word 0x8004): with fixlen 0 each group after the first holds
// one block (or a section trailer) whole.
using Group = std::vector<Bytes>;

std::vector<Group> groups_of(const std::vector<Bytes> &records)
{
    std::vector<Group> out;
    for (const Bytes &r : records) {
        const bool starts = r.size() > 4 && r[2] == 0x80 && r[3] == 0x04;
        if (starts || out.empty()) out.emplace_back();
        out.back().push_back(r);
    }
    return out;
}

bool is_block(const Group &g) { return g.front().size() > 7 && g.front()[4] == 0x00 && (g.front()[6] & 0x80) != 0; }

std::size_t bytes_of(const Group &g)
{
    std::size_t n = 0;
    for (const Bytes &r : g) n += r.size();
    return n;
}

std::vector<Bytes> flatten(const std::vector<Group> &groups)
{
    std::vector<Bytes> out;
    for (const Group &g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

std::vector<Member> one_member() { return {member_of("text", text_lines(1, 400))}; }

} // namespace

TEST(BlockOrder, MovedBlocksAreRefused)
{
    struct Kind {
        const char *name;
        int32_t mode;
        int32_t code; // the first check that fails
    };
    const Kind kinds[] = {{"adc", 0x03, ZK_CMP_RC_CHAIN},
                          {"adc kind 1", 0x13, ZK_CMP_RC_CHAIN},
                          {"adc aes", 0x23, ZK_CMP_RC_PASSWORD}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = fiotest::scratch("order");
        const std::vector<Member> members = one_member();
        ASSERT_EQ(write_file(path, adc_args(k.mode), members), 0);
        const ReadResult whole = read_file(path, password_for(k.mode, ""));
        ASSERT_EQ(whole.end_rc, ZRK_RC_EOF);
        ASSERT_EQ(whole.members.size(), 1u);
        ASSERT_EQ(whole.members[0].records, members[0].records);

        const std::vector<Group> g = groups_of(cmptest::physical_records(path));
        ASSERT_GE(g.size(), 20u);
        for (const std::size_t i : {2u, 5u, 9u}) ASSERT_TRUE(is_block(g[i])) << i;
        // Another block of the same size as block 5.
        std::size_t same = 0;
        for (std::size_t i = 1; i + 2 < g.size() && same == 0; ++i)
            if (i != 5 && is_block(g[i]) && bytes_of(g[i]) == bytes_of(g[5])) same = i;
        ASSERT_NE(same, 0u);

        struct Change {
            const char *name;
            std::vector<Group> groups;
        };
        std::vector<Change> changes;
        changes.push_back({"swapped", g});
        std::swap(changes.back().groups[2], changes.back().groups[9]);
        changes.push_back({"neighbours swapped", g});
        std::swap(changes.back().groups[5], changes.back().groups[6]);
        changes.push_back({"dropped", g});
        changes.back().groups.erase(changes.back().groups.begin() + 5);
        changes.push_back({"repeated", g});
        changes.back().groups.insert(changes.back().groups.begin() + 5, g[5]);
        changes.push_back({"same-size copy", g});
        changes.back().groups[5] = g[same];
        for (const Change &c : changes) {
            SCOPED_TRACE(c.name);
            const std::string changed = fiotest::scratch("changed");
            cmptest::write_records(changed, flatten(c.groups));
            const ReadResult got = read_file(changed, password_for(k.mode, ""));
            EXPECT_EQ(got.end_rc, k.code);
        }
    }
}

// The counter wraps: a block counted 0xFFFFFFFF is followed by 0.
TEST(BlockOrder, CounterWrapsModulo2To32)
{
    const std::string path = fiotest::scratch("wrap");
    {
        cmptest::Options o;
        o.mode = 0x03;
        o.headers = 0;
        cmptest::Writer w(path, o);
        ASSERT_EQ(w.open_rc, 0);
        w.c->BlockCounter = 0x1FFFFFFFELL;
        std::mt19937 rng(5);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(w.put(cmptest::random_bytes(rng, 40), 1), 0);
    }
    cmptest::Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            ASSERT_EQ(r.next().rc, 0);
        }
        ASSERT_EQ(r.block().rc, 0) << i;
    }
    EXPECT_EQ(r.c->NextCounter, 2u);
    EXPECT_EQ(r.next().rc, ZK_RC_EOF);
}

// zrkpos from a member's header and from inside it: the member behind the
// skip reads whole, though its blocks do not follow the last one read.
// With cut records and no sections a flush leaves no mark 2, so only the
// skip starts the count afresh.
TEST(BlockOrder, MembersAfterZrkposSkips)
{
    const std::string path = fiotest::scratch("skip");
    const std::vector<Member> members = {member_of("one", text_lines(1, 100)), member_of("two", text_lines(101, 100)),
                                         member_of("three", text_lines(201, 100))};
    ASSERT_EQ(write_file(path, adc_args(0x03), members), 0);
    for (const std::size_t read_first : {0u, 1u, 20u, 100u}) {
        SCOPED_TRACE(read_first);
        Handle r;
        OpenArgs a;
        ASSERT_EQ(open_read(r, path, a), 0);
        FileHeader h;
        ASSERT_EQ(r.ghd(h), 0);
        Bytes rec;
        for (std::size_t i = 0; i < read_first; ++i) {
            ASSERT_EQ(r.get(rec), 0);
            EXPECT_EQ(rec, members[0].records[i]);
        }
        ASSERT_EQ(r.pos(ZRK_POS_NEXT_FILE), 0);
        ASSERT_EQ(r.ghd(h), 0);
        EXPECT_EQ(h.name, "two");
        for (const Bytes &want : members[1].records) {
            ASSERT_EQ(r.get(rec), 0);
            EXPECT_EQ(rec, want);
        }
        ASSERT_EQ(r.get(rec), ZRK_RC_NEXT_FILE);
        ASSERT_EQ(r.ghd(h), 0);
        for (const Bytes &want : members[2].records) {
            ASSERT_EQ(r.get(rec), 0);
            EXPECT_EQ(rec, want);
        }
        EXPECT_EQ(r.get(rec), ZRK_RC_EOF);
    }
}

// ZARKFILEs written one after another and joined (cat a b > ab) read as
// one: the first record of each carries the mark 2 of its open, where the
// count starts afresh. With and without header elements, full and cut
// records (a password brings sections, and files in sections do not join).
TEST(BlockOrder, JoinedFilesRead)
{
    struct Case {
        int32_t mode, headers, fixlen;
    };
    const Case cases[] = {{0x03, ZRK_HEADERS_FILE, 0},
                          {0x03, ZRK_HEADERS_NONE, 0},
                          {0x03, ZRK_HEADERS_FILE, 1},
                          {0x03, ZRK_HEADERS_NONE, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode * 100 + k.headers * 10 + k.fixlen);
        Bytes joined;
        std::vector<Bytes> all;
        for (int part = 0; part < 3; ++part) {
            const std::string path = fiotest::scratch("part");
            const std::vector<Bytes> records = text_lines(1000 * part, 60);
            ASSERT_EQ(write_file(path, adc_args(k.mode, k.headers, k.fixlen), {member_of("p", records)}), 0);
            const Bytes b = file_bytes(path);
            joined.insert(joined.end(), b.begin(), b.end());
            all.insert(all.end(), records.begin(), records.end());
        }
        const std::string path = fiotest::scratch("joined");
        write_bytes(path, joined);
        const ReadResult got = read_file(path, password_for(k.mode, ""));
        EXPECT_EQ(got.end_rc, ZRK_RC_EOF);
        std::vector<Bytes> records;
        for (const Member &m : got.members) records.insert(records.end(), m.records.begin(), m.records.end());
        EXPECT_TRUE(records == all) << records.size() << " records of " << all.size();
    }
}

// Block data the element reader passes over (a block header read, its
// block not asked for): the next block is taken as it comes.
TEST(BlockOrder, BlockPassedOverByTheElementReader)
{
    const std::string path = fiotest::scratch("pass");
    std::mt19937 rng(8);
    std::vector<Bytes> blocks;
    {
        cmptest::Options o;
        o.mode = 0x03;
        o.headers = 0;
        cmptest::Writer w(path, o);
        ASSERT_EQ(w.open_rc, 0);
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(cmptest::random_bytes(rng, 100 + 50 * static_cast<std::size_t>(i)));
            ASSERT_EQ(w.put(blocks.back(), 1), 0);
        }
    }
    cmptest::Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    EXPECT_EQ(r.block().block, blocks[0]);
    ASSERT_EQ(r.next().rc, 0); // block 1 not read
    ASSERT_EQ(r.next().rc, 0);
    EXPECT_EQ(r.block().block, blocks[2]);
    ASSERT_EQ(r.next().rc, 0);
    EXPECT_EQ(r.block().block, blocks[3]);
}
