// The order of adc blocks: every block carries its writer's block counter,
// one more than the block before it, and a chain field made from the chain
// CRC of the block its writer wrote before (0 for a writer's first block),
// so a reader refuses blocks that were swapped, dropped, repeated, replaced
// by a copy of another block or taken from another file (63; AES finds
// most of them first, 29). A writer's open or flush (the record marked 2)
// starts the count afresh and lets the chain begin from 0 or continue:
// files joined one behind the other read as one. A zrkpos skip and block
// data the element reader passes over check the blocks passed as blocks
// read, so the order goes on through them, and a refused block (also one
// whose record count does not match) leaves the order as it was. Behind an
// intermediate section trailer only the next member's header element, the
// final trailer or the records put after that flush may come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "cmp_test_util.h"
#include "nucmod_adc.h"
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

// Writes 2 into the mark byte of a record whose first element begins at
// its byte 4 (the record checksum covers that byte as 0x00).
void mark_2(Group &g) { g.front()[4] = 2; }

bool marked_2(const Group &g) { return g.front().size() > 4 && g.front()[4] == 2; }

bool is_header(const Group &g) { return g.front().size() > 6 && g.front()[6] == 0x30; }

// The groups that begin with a header element.
std::vector<std::size_t> header_groups(const std::vector<Group> &g)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < g.size(); ++i)
        if (is_header(g[i])) out.push_back(i);
    return out;
}

// Blocks written straight to the container (headers 0, one block per
// physical record), the block counter starting at the given value.
std::vector<Bytes> container_blocks(const std::string &path, int64_t counter, uint32_t seed, int blocks)
{
    cmptest::Options o;
    o.mode = 0x03;
    o.headers = 0;
    o.fixlen = 0;
    o.recsize = 2048;
    o.framing = cmptest::Framing::Variable;
    std::vector<Bytes> written;
    cmptest::Writer w(path, o);
    if (w.open_rc != 0) return written;
    w.c->BlockCounter = counter;
    std::mt19937 rng(seed);
    for (int i = 0; i < blocks; ++i) {
        written.push_back(cmptest::random_bytes(rng, 300));
        if (w.put(written.back(), 1) != 0) return {};
    }
    return written;
}

// Reads every block of a file written by container_blocks: the blocks and
// the code that ended the reading (0 at the end of the file).
std::pair<std::vector<Bytes>, int32_t> read_blocks(const std::string &path)
{
    std::vector<Bytes> got;
    cmptest::Reader r(path);
    if (r.open_rc != 0) return {got, r.open_rc};
    for (bool first = true;; first = false) {
        if (!first) {
            const cmptest::Element e = r.next();
            if (e.rc == ZK_RC_EOF) return {got, 0};
            if (e.rc != 0) return {got, e.rc};
        }
        const cmptest::GotBlock b = r.block();
        if (b.rc != 0) return {got, b.rc};
        got.push_back(b.block);
    }
}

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
        // Where the reader's count starts afresh: the first blocks after
        // the open, and a record marked 2 behind a dropped block.
        changes.push_back({"first block dropped", g});
        changes.back().groups.erase(changes.back().groups.begin() + 1);
        changes.push_back({"first two blocks dropped", g});
        changes.back().groups.erase(changes.back().groups.begin() + 1, changes.back().groups.begin() + 3);
        changes.push_back({"dropped, the next record marked 2", g});
        changes.back().groups.erase(changes.back().groups.begin() + 5);
        mark_2(changes.back().groups[5]);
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

namespace {

// Reads the first member's header and read_first of its records, skips
// to the next member with zrkpos, and reads that member ("two") whole.
void skip_to_second(Handle &r, std::size_t read_first, const std::vector<Member> &members)
{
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
}

} // namespace

// zrkpos from a member's header and from inside it: the member behind the
// skip reads whole, its blocks following the last one the skip passed.
// With cut records and no sections a flush leaves no mark 2: the count
// goes on from member to member.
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
        skip_to_second(r, read_first, members);
        Bytes rec;
        ASSERT_EQ(r.get(rec), ZRK_RC_NEXT_FILE);
        FileHeader h;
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
// block not asked for) is checked as a block read: the next block follows
// it, and a block passed over out of order is refused there.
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

    const std::string c = fiotest::scratch("pass_repeated");
    ASSERT_EQ(container_blocks(c, 0x10, 9, 4).size(), 4u);
    std::vector<Bytes> recs = cmptest::physical_records(c);
    ASSERT_EQ(recs.size(), 4u);
    recs.insert(recs.begin() + 2, recs[1]);
    cmptest::write_records(c, recs);
    cmptest::Reader q(c);
    ASSERT_EQ(q.open_rc, 0);
    EXPECT_EQ(q.block().rc, 0);
    ASSERT_EQ(q.next().rc, 0); // block 1, passed over
    ASSERT_EQ(q.next().rc, 0); // block 1 again, passed over
    EXPECT_EQ(q.next().rc, ZK_CMP_RC_CHAIN);
}

// Where a writer may have begun afresh the chain field decides: after the
// open a block must be a writer's first (chained from 0); in a record
// marked 2 it may also continue the block read before (a flush by the same
// writer); elsewhere it must continue that block. Two writers with the same
// counter start make blocks whose counters agree but whose chains do not.
TEST(BlockOrder, ChainOfTheBlockReadBefore)
{
    const std::string a = fiotest::scratch("chain_a");
    const std::string b = fiotest::scratch("chain_b");
    const std::vector<Bytes> blocks_a = container_blocks(a, 0x51525354, 21, 5);
    const std::vector<Bytes> blocks_b = container_blocks(b, 0x51525354, 22, 5);
    ASSERT_EQ(blocks_a.size(), 5u);
    ASSERT_EQ(blocks_b.size(), 5u);
    const std::vector<Bytes> ra = cmptest::physical_records(a);
    const std::vector<Bytes> rb = cmptest::physical_records(b);
    ASSERT_EQ(ra.size(), 5u);
    ASSERT_EQ(rb.size(), 5u);
    ASSERT_TRUE(marked_2(Group{ra[0]}));
    ASSERT_FALSE(marked_2(Group{ra[1]}));

    auto marked = [](Bytes r, uint8_t mark = 2) {
        r[4] = mark;
        return r;
    };
    const struct {
        const char *name;
        std::vector<Bytes> records;
        int32_t code;
        std::size_t blocks; // read before the code
    } cases[] = {
        {"the file as written", ra, 0, 5},
        {"a first block after the open that is none", {ra[1], ra[2]}, ZK_CMP_RC_CHAIN, 0},
        {"first block dropped, the next record marked 2", {marked(ra[1]), ra[2]}, ZK_CMP_RC_CHAIN, 0},
        {"a block of another file in the middle", {ra[0], ra[1], rb[2], ra[3]}, ZK_CMP_RC_CHAIN, 2},
        {"the same in a record marked 2", {ra[0], ra[1], marked(rb[2]), ra[3]}, ZK_CMP_RC_CHAIN, 2},
        {"a middle block dropped, the next record marked 2", {ra[0], ra[1], marked(ra[3])}, ZK_CMP_RC_CHAIN, 2},
        // A writer's first block in a record marked 2: a joined file.
        {"another file's start in a record marked 2", {ra[0], ra[1], rb[0], rb[1]}, 0, 4},
        {"another file's start without its mark", {ra[0], ra[1], marked(rb[0], 0), rb[1]}, ZK_CMP_RC_CHAIN, 2},
        // A record marked 2 that continues the block before: a flush.
        {"a record of the same writer marked 2", {ra[0], ra[1], marked(ra[2]), ra[3]}, 0, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fiotest::scratch("chain");
        cmptest::write_records(path, c.records);
        const auto [got, code] = read_blocks(path);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(got.size(), c.blocks);
    }
}

namespace {

// Two members written with a password set after the open when asked
// (sections with the kind-1 cipher), else with the mode as it is.
std::string two_members(int32_t mode, int32_t fixlen, std::vector<Member> &members)
{
    members = {member_of("one", text_lines(1, 90)), member_of("two", text_lines(101, 90))};
    const std::string path = fiotest::scratch("members");
    return write_file(path, adc_args(mode, ZRK_HEADERS_FILE, fixlen), members) == 0 ? path : std::string();
}

} // namespace

// A member's first block is where a writer with sections began afresh
// (its header begins the record the flush marked 2): dropped or moved, the
// file is refused. Behind an intermediate trailer comes the next member's
// header element: a block moved in front of it is refused (11), without
// sections nothing ties them (the README says so).
TEST(BlockOrder, MembersBeginWhereTheirHeaderIs)
{
    struct Kind {
        const char *name;
        int32_t mode, fixlen;
        int32_t dropped; // the first block of the second member dropped
        int32_t swapped; // its header record swapped with that block's
    };
    const Kind kinds[] = {{"adc", 0x03, 0, ZK_CMP_RC_CHAIN, 0},
                          {"adc kind 1", 0x13, 0, ZK_CMP_RC_CHAIN, ZK_CMP_RC_DAMAGED},
                          {"adc aes", 0x23, 0, ZK_CMP_RC_PASSWORD, ZK_CMP_RC_DAMAGED}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<Member> members;
        const std::string path = two_members(k.mode, k.fixlen, members);
        ASSERT_FALSE(path.empty());
        const ReadResult whole = read_file(path, password_for(k.mode, ""));
        ASSERT_EQ(whole.end_rc, ZRK_RC_EOF);
        ASSERT_EQ(whole.members.size(), 2u);
        EXPECT_EQ(whole.members[1].records, members[1].records);

        std::vector<Group> g = groups_of(cmptest::physical_records(path));
        const std::vector<std::size_t> h = header_groups(g);
        ASSERT_EQ(h.size(), 2u);
        ASSERT_TRUE(is_block(g[h[1] + 1]));
        EXPECT_EQ(marked_2(g[h[1]]), k.mode != 0x03);

        std::vector<Group> dropped = g;
        dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(h[1] + 1));
        std::vector<Group> swapped = g;
        std::swap(swapped[h[1]], swapped[h[1] + 1]);
        for (const auto &[name, groups, code] : {std::tuple{"dropped", dropped, k.dropped},
                                                 std::tuple{"swapped", swapped, k.swapped}}) {
            SCOPED_TRACE(name);
            const std::string changed = fiotest::scratch("changed");
            cmptest::write_records(changed, flatten(groups));
            const ReadResult got = read_file(changed, password_for(k.mode, ""));
            if (code == 0) {
                // Read on: the first member takes the block moved behind it.
                EXPECT_EQ(got.end_rc, ZRK_RC_EOF);
            } else {
                EXPECT_EQ(got.end_rc, code);
                ASSERT_FALSE(got.members.empty());
                EXPECT_EQ(got.members[0].records.size(), members[0].records.size());
            }
        }
    }
}

// Records put after a flush are written behind the member's trailer: in
// the record the flush left (marked 2) in front of the next header, or,
// with full-length records, together with the final trailer in its record
// (which is not marked). Both read back with the member flushed.
TEST(BlockOrder, RecordsPutAfterAFlushReadBack)
{
    for (const int32_t fixlen : {0, 1}) {
        for (const bool at_close : {false, true}) {
            SCOPED_TRACE(std::to_string(fixlen) + (at_close ? " before the final trailer" : " before a header"));
            const std::string path = fiotest::scratch("after");
            const std::vector<Bytes> first = text_lines(1, 40), late = text_lines(500, 3), second = text_lines(601, 40);
            {
                Handle w;
                OpenArgs a = adc_args(0x13, ZRK_HEADERS_FILE, fixlen);
                ASSERT_EQ(w.open(path, a), 0);
                ASSERT_EQ(w.pwd("pass word"), 0);
                const auto member = [&w](const char *name, const std::vector<Bytes> &records) {
                    FileHeader f;
                    f.name = name;
                    ASSERT_EQ(w.phd(f, 1), 0);
                    ASSERT_EQ(w.puh({}), 0);
                    for (const Bytes &r : records) ASSERT_EQ(w.put(r), 0);
                    ASSERT_EQ(w.flu().rc, 0);
                };
                member("one", first);
                if (!at_close) {
                    for (const Bytes &r : late) ASSERT_EQ(w.put(r), 0);
                    member("two", second);
                } else {
                    member("two", second);
                    for (const Bytes &r : late) ASSERT_EQ(w.put(r), 0);
                }
                ASSERT_EQ(w.cls().rc, 0);
            }
            std::vector<Bytes> want_one = first, want_two = second;
            (at_close ? want_two : want_one).insert((at_close ? want_two : want_one).end(), late.begin(), late.end());
            const ReadResult got = read_file(path, "pass word");
            EXPECT_EQ(got.end_rc, ZRK_RC_EOF);
            ASSERT_EQ(got.members.size(), 2u);
            EXPECT_EQ(got.members[0].records, want_one);
            EXPECT_EQ(got.members[1].records, want_two);
        }
    }
}

// zrkpos in a file with sections: the member behind the skip begins in a
// record marked 2, and its first block continues the last block the skip
// passed over.
TEST(BlockOrder, MembersWithSectionsAfterZrkpos)
{
    for (const int32_t fixlen : {0, 1}) {
        SCOPED_TRACE(fixlen);
        std::vector<Member> members;
        const std::string path = two_members(0x13, fixlen, members);
        ASSERT_FALSE(path.empty());
        for (const std::size_t read_first : {0u, 1u, 60u}) {
            SCOPED_TRACE(read_first);
            Handle r;
            OpenArgs a;
            a.openmode = ZK_OPEN_READ;
            ASSERT_EQ(r.open(path, a), 0);
            ASSERT_EQ(r.pwd("pass word"), 0);
            skip_to_second(r, read_first, members);
            Bytes rec;
            EXPECT_EQ(r.get(rec), ZRK_RC_EOF);
        }
    }
}

// A writer without headers that flushes with full-length records marks the
// record after the flush with 2; its next block continues the chain.
TEST(BlockOrder, FlushBySameWriterReads)
{
    const std::string path = fiotest::scratch("flush");
    std::vector<Bytes> all;
    {
        Handle w;
        OpenArgs a = adc_args(0x03, ZRK_HEADERS_NONE, 1);
        ASSERT_EQ(w.open(path, a), 0);
        for (int part = 0; part < 3; ++part) {
            for (const Bytes &r : text_lines(100 * part, 30)) {
                ASSERT_EQ(w.put(r), 0);
                all.push_back(r);
            }
            ASSERT_EQ(w.flu().rc, 0);
        }
        ASSERT_EQ(w.cls().rc, 0);
    }
    const std::vector<Bytes> recs = cmptest::physical_records(path);
    std::size_t marked = 0;
    for (std::size_t i = 1; i < recs.size(); ++i)
        if (marked_2(Group{recs[i]})) ++marked;
    EXPECT_GE(marked, 2u);
    const ReadResult got = read_file(path);
    EXPECT_EQ(got.end_rc, ZRK_RC_EOF);
    std::vector<Bytes> records;
    for (const Member &m : got.members) records.insert(records.end(), m.records.begin(), m.records.end());
    EXPECT_TRUE(records == all);
}

namespace {

// Reads every block, reading on after a refused one: the code of each
// block in file order (the element reader's code where it fails first).
std::vector<int32_t> codes_reading_on(const std::string &path)
{
    std::vector<int32_t> codes;
    cmptest::Reader r(path);
    if (r.open_rc != 0) return {r.open_rc};
    for (bool first = true; codes.size() < 100; first = false) {
        if (!first) {
            const cmptest::Element e = r.next();
            if (e.rc == ZK_RC_EOF) break;
            if (e.rc != 0) {
                codes.push_back(e.rc);
                break;
            }
        }
        codes.push_back(r.block().rc);
    }
    return codes;
}

// Reads the records of a one-member file, reading on after a refused
// block: the records delivered, the refusals, and the code that ended it.
struct ReadOn {
    std::vector<Bytes> records;
    std::vector<int32_t> refused;
    int32_t end_rc = -99;
};

ReadOn read_on(const std::string &path, const std::string &password)
{
    ReadOn out;
    Handle r;
    OpenArgs a;
    if ((out.end_rc = open_read(r, path, a)) != 0) return out;
    if (!password.empty() && (out.end_rc = r.pwd(password)) != 0) return out;
    FileHeader h;
    if ((out.end_rc = r.ghd(h)) != 0) return out;
    for (int guard = 0; guard < 100000; ++guard) {
        Bytes rec;
        const int32_t rc = r.get(rec);
        if (rc == 0) {
            out.records.push_back(rec);
        } else if ((rc == ZK_CMP_RC_CHAIN || rc == ZK_CMP_RC_PASSWORD) && out.refused.size() < 10) {
            out.refused.push_back(rc);
        } else {
            out.end_rc = rc;
            break;
        }
    }
    return out;
}

} // namespace

// A refused block leaves the order as it was (block counter, chain value,
// the AES block chain): the caller that reads on gets the blocks that
// follow the block read before it. The block inserted here is the one of
// another file (the same password) at the same place, with the counter the
// next block carries, so only its chain (or its AES tag) gives it away.
TEST(BlockOrder, ReadsOnAfterARefusedBlock)
{
    for (const int32_t mode : {0x03, 0x13, 0x23}) {
        SCOPED_TRACE(mode);
        const auto write = [mode](const std::string &path, int from) {
            Handle w;
            OpenArgs a = adc_args(mode);
            if (w.open(path, a) != 0) return false;
            w.h->container->BlockCounter = 0x7FFFFFF0; // both files alike
            const std::string pw = password_for(mode, "");
            if (!pw.empty() && w.pwd(pw) != 0) return false;
            FileHeader f;
            f.name = "text";
            if (w.phd(f, 1) != 0 || w.puh({}) != 0) return false;
            for (const Bytes &r : text_lines(from, 80))
                if (w.put(r) != 0) return false;
            return w.flu().rc == 0 && w.cls().rc == 0;
        };
        const std::string a = fiotest::scratch("own"), b = fiotest::scratch("other");
        ASSERT_TRUE(write(a, 1));
        ASSERT_TRUE(write(b, 5001));
        const std::vector<Group> ga = groups_of(cmptest::physical_records(a));
        const std::vector<Group> gb = groups_of(cmptest::physical_records(b));
        ASSERT_EQ(ga.size(), gb.size());
        ASSERT_TRUE(is_block(ga[4]) && is_block(gb[4]) && is_block(ga[5]));

        std::vector<Group> g = ga;
        g.insert(g.begin() + 4, gb[4]);
        const std::string changed = fiotest::scratch("inserted");
        cmptest::write_records(changed, flatten(g));
        const ReadOn got = read_on(changed, password_for(mode, ""));
        EXPECT_EQ(got.refused, std::vector<int32_t>{mode == 0x23 ? int32_t{ZK_CMP_RC_PASSWORD} : int32_t{ZK_CMP_RC_CHAIN}});
        EXPECT_TRUE(got.records == text_lines(1, 80)) << got.records.size() << " records";
        // The trailer counts the physical records the inserted block added.
        EXPECT_EQ(got.end_rc, mode == 0x03 ? int32_t{ZK_RC_EOF} : int32_t{ZK_CMP_RC_COUNTER});
    }

    // The same at the first block after the open, where the counter is
    // taken as it comes: the refused block does not make it known.
    const std::string a = fiotest::scratch("chain_a");
    const std::string b = fiotest::scratch("chain_b");
    ASSERT_EQ(container_blocks(a, 0x51525354, 21, 5).size(), 5u);
    ASSERT_EQ(container_blocks(b, 0x51525354, 22, 5).size(), 5u);
    const std::vector<Bytes> ra = cmptest::physical_records(a);
    const std::vector<Bytes> rb = cmptest::physical_records(b);
    ASSERT_EQ(ra.size(), 5u);
    ASSERT_EQ(rb.size(), 5u);
    Bytes unmarked = ra[0];
    ASSERT_EQ(unmarked[4], 2);
    unmarked[4] = 0;
    const struct {
        const char *name;
        std::vector<Bytes> records;
        std::vector<int32_t> codes;
    } cases[] = {
        {"another file's block with the next counter", {ra[0], ra[1], rb[2], ra[2], ra[3], ra[4]}, {0, 0, 63, 0, 0, 0}},
        // The file's own first block, its record no longer marked 2.
        {"another file's second block first", {rb[1], unmarked, ra[1], ra[2]}, {63, 0, 0, 0}},
        {"a block repeated", {ra[0], ra[1], ra[1], ra[2]}, {0, 0, 63, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fiotest::scratch("readon");
        cmptest::write_records(path, c.records);
        EXPECT_EQ(codes_reading_on(path), c.codes);
    }
}

namespace {

// Three blocks written straight to the container with full-length
// records, the first so long that the second's header ends the first
// record and its envelope begins the second record; change() runs on the
// writer in front of the second block.
std::vector<Bytes> envelope_at_record_start(const std::string &path, const std::function<void(CmpControl *)> &change)
{
    cmptest::Options o;
    o.mode = 0x03;
    o.headers = 0;
    o.fixlen = 1;
    o.recsize = 512;
    o.framing = cmptest::Framing::Variable;
    {
        cmptest::Writer w(path, o);
        if (w.open_rc != 0) return {};
        // A block element is 1 + 1 + 2 header bytes and D + 46 envelope
        // bytes; the payload of a record is its length less 6.
        const std::size_t payload = 512 - 6;
        std::mt19937 rng(31);
        if (w.put(cmptest::random_bytes(rng, payload - 4 - 50), 1) != 0) return {};
        change(w.c);
        for (int i = 0; i < 2; ++i)
            if (w.put(cmptest::random_bytes(rng, 200), 1) != 0) return {};
    }
    return cmptest::physical_records(path);
}

} // namespace

// A record marked 2 is where a writer began afresh only when its first
// element begins at its byte 4: one met inside a block (a forged element
// word and mark, its checksum made to match) relaxes neither the counter
// nor the chain rule for that block. The envelope's first byte is 0x00,
// so the mark stands where the reader puts that byte back.
TEST(BlockOrder, MarkInsideABlockRelaxesNothing)
{
    const struct {
        const char *name;
        std::function<void(CmpControl *)> change;
        int32_t code; // of the second block
    } cases[] = {
        {"the block as written", [](CmpControl *) {}, 0},
        {"its counter not the next", [](CmpControl *c) { c->BlockCounter += 7; }, ZK_CMP_RC_CHAIN},
        {"its chain begun from 0", [](CmpControl *c) { c->ChainValue = 0; }, ZK_CMP_RC_CHAIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fiotest::scratch("inside");
        std::vector<Bytes> recs = envelope_at_record_start(path, c.change);
        ASSERT_GE(recs.size(), 2u);
        // The second record: the envelope's length first (no element begins
        // at its byte 4; the next block's begins further on).
        Bytes &r = recs[1];
        ASSERT_EQ(r[2], 0x80);
        ASSERT_GT(r[3], 0x04);
        ASSERT_EQ(r[4], 0x00);
        const std::vector<int32_t> as_written = codes_reading_on(path);
        ASSERT_EQ(as_written.size(), 3u);
        EXPECT_EQ(as_written[1], c.code);

        r[3] = 0x04;
        const uint16_t sum = cmptest::sum_of(r);
        r[r.size() - 2] = static_cast<uint8_t>(sum >> 8);
        r[r.size() - 1] = static_cast<uint8_t>(sum);
        r[4] = 2;
        const std::string forged = fiotest::scratch("forged");
        cmptest::write_records(forged, recs);
        // The mark changes nothing (the third block follows the second).
        EXPECT_EQ(codes_reading_on(forged), as_written);
    }
}

namespace {

// Three members "one", "two", "three" of 90 records each.
std::vector<Member> three_members()
{
    return {member_of("one", text_lines(1, 90)), member_of("two", text_lines(101, 90)),
            member_of("three", text_lines(201, 90))};
}

// Opens path for reading with the password (none: ""), reads the first
// header and skips to the next: zrkpos's code, and on 0 the name of the
// member it reached and the code of its first record.
struct Skip {
    int32_t rc = -99;
    std::string name;
    int32_t first = -99;
};

Skip skip_first(const std::string &path, const std::string &password, bool read_first = true)
{
    Skip s;
    Handle r;
    OpenArgs a;
    if ((s.rc = open_read(r, path, a)) != 0) return s;
    if (!password.empty() && (s.rc = r.pwd(password)) != 0) return s;
    FileHeader h;
    if ((s.rc = r.ghd(h)) != 0) return s;
    if ((s.rc = r.pos(ZRK_POS_NEXT_FILE)) != 0) return s;
    if (r.ghd(h) == 0) s.name = h.name;
    if (!read_first) return s;
    Bytes rec;
    s.first = r.get(rec);
    return s;
}

} // namespace

// zrkpos checks every block it passes over as a whole read does, without
// decoding it: the order of the member passed over, and the member behind
// it follows the last block passed. Without a password it checks what
// needs no key (the block counter, and the chain under AES) and still
// reaches the next member.
TEST(BlockOrder, ZrkposChecksTheBlocksItPassesOver)
{
    for (const int32_t mode : {0x03, 0x13, 0x23}) {
        SCOPED_TRACE(mode);
        const std::string pw = password_for(mode, "");
        const std::string path = fiotest::scratch("three");
        ASSERT_EQ(write_file(path, adc_args(mode), three_members()), 0);
        const std::vector<Group> g = groups_of(cmptest::physical_records(path));
        const std::vector<std::size_t> h = header_groups(g);
        ASSERT_EQ(h.size(), 3u);
        ASSERT_TRUE(is_block(g[h[0] + 3]) && is_block(g[h[1] + 1]));

        const Skip as_written = skip_first(path, pw);
        EXPECT_EQ(as_written.rc, 0);
        EXPECT_EQ(as_written.name, "two");
        EXPECT_EQ(as_written.first, 0);
        if (!pw.empty()) {
            const Skip keyless = skip_first(path, "", false);
            EXPECT_EQ(keyless.rc, 0);
            EXPECT_EQ(keyless.name, "two");
        }

        // A block of the member passed over dropped: refused by the skip,
        // also without the password (its counter).
        std::vector<Group> dropped = g;
        dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(h[0] + 3));
        const std::string one = fiotest::scratch("dropped");
        cmptest::write_records(one, flatten(dropped));
        EXPECT_EQ(skip_first(one, pw).rc, mode == 0x23 ? int32_t{ZK_CMP_RC_PASSWORD} : int32_t{ZK_CMP_RC_CHAIN});
        if (!pw.empty()) {
            EXPECT_EQ(skip_first(one, "", false).rc, ZK_CMP_RC_CHAIN);
        }

        // The first block of the member reached dropped: refused by the
        // first read behind the skip.
        std::vector<Group> first = g;
        first.erase(first.begin() + static_cast<std::ptrdiff_t>(h[1] + 1));
        const std::string two = fiotest::scratch("first");
        cmptest::write_records(two, flatten(first));
        const Skip s = skip_first(two, pw);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.first, mode == 0x23 ? int32_t{ZK_CMP_RC_PASSWORD} : int32_t{ZK_CMP_RC_CHAIN});
    }
}

namespace {

// Writes count into the record count of the block that begins group g (a
// one-byte header length: separator, length, flag, byte 1, count byte) and
// makes the record checksum match.
void set_count(Group &g, uint8_t count)
{
    Bytes &r = g.front();
    r[8] = count;
    const uint16_t sum = cmptest::sum_of(r);
    r[r.size() - 2] = static_cast<uint8_t>(sum >> 8);
    r[r.size() - 1] = static_cast<uint8_t>(sum);
}

} // namespace

// A block whose header says it holds no record while it holds data is
// none a writer writes: a whole read refuses it (73), and so does zrkpos
// passing over it, with or without the password (no decoding needed). A
// count that does not match otherwise shows only when the block is
// decoded. Either way the refused block leaves the block order as it was:
// a caller that reads on is refused the next block, whose predecessor is
// missing, and never gets the rest of the file as if nothing were lost.
TEST(BlockOrder, BlockCountThatDoesNotMatch)
{
    for (const int32_t mode : {0x03, 0x13, 0x23}) {
        SCOPED_TRACE(mode);
        const std::string pw = password_for(mode, "");
        const std::string path = fiotest::scratch("count");
        ASSERT_EQ(write_file(path, adc_args(mode), three_members()), 0);
        const std::vector<Group> g = groups_of(cmptest::physical_records(path));
        const std::vector<std::size_t> h = header_groups(g);
        ASSERT_EQ(h.size(), 3u);
        // Member one's third block, of 8 records: 16 records come before it.
        const std::size_t third = h[0] + 3;
        ASSERT_TRUE(is_block(g[third]) && is_block(g[third + 1]));
        ASSERT_EQ(g[third].front()[8], 8);
        // The block the reader refuses next: 63 for its counter, 29 under
        // AES, whose block chain goes from tag to tag.
        const int32_t next = mode == 0x23 ? int32_t{ZK_CMP_RC_PASSWORD} : int32_t{ZK_CMP_RC_CHAIN};
        for (const uint8_t count : {0, 7, 9}) {
            SCOPED_TRACE(static_cast<int>(count));
            std::vector<Group> changed = g;
            set_count(changed[third], count);
            const std::string file = fiotest::scratch("count_changed");
            cmptest::write_records(file, flatten(changed));
            if (count == 0) {
                EXPECT_EQ(skip_first(file, pw, false).rc, ZK_CMP_RC_RECORD_COUNT);
                if (!pw.empty()) {
                    EXPECT_EQ(skip_first(file, "", false).rc, ZK_CMP_RC_RECORD_COUNT);
                }
            }

            Handle r;
            ASSERT_EQ(open_read_with(r, file, pw), 0);
            FileHeader f;
            ASSERT_EQ(r.ghd(f), 0);
            std::vector<Bytes> got;
            Bytes rec;
            int32_t rc = 0;
            while ((rc = r.get(rec)) == 0 && got.size() < 1000) got.push_back(rec);
            EXPECT_EQ(rc, ZK_ADC_COUNT_MISMATCH);
            EXPECT_EQ(got.size(), 16u);
            EXPECT_EQ(r.get(rec), next);
        }
    }
}
