// A ZARKFILE whose blocks were moved is never restored quietly, end to
// end: with the shipped defaults (adc, a variable ZARKFILE, one block per
// physical record) and with a password (zarkenc, adc, aes), physical
// records swapped, dropped or repeated, or a block replaced by a copy of
// another block of the same size, make the decompression fail: 63 naming
// the record where the refused block begins, 29 under aes. The same holds
// where a writer began afresh (the first block of a file, of a joined
// part, of a member), for a dropped block whose next record was marked as
// a writer's first, for a member taken from another ZARKFILE, and for a
// member's header element moved behind its first block in a file with
// sections; also for a member restored alone by name or pattern, which the
// skip over the members in front of it reaches with their blocks checked
// (also the chain of a joined part's blocks it passes over). A block header
// whose record count does not match its block is refused, one that says
// it holds no record also in a member passed over. In a file with sections
// a record marked 2 inside a member is none where a writer began.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmpmod.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using e2e::ordinary_lines;
using e2e::zarkfile_records;
using fiotest::Bytes;

using e2e::mentions;

// The lines "<prefix>N" for N from first to last.
std::string numbered_lines(const std::string &prefix, int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

Bytes joined(const std::vector<Bytes> &records)
{
    Bytes out;
    for (const Bytes &r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Writes count into the record count of the block that begins record r of
// a variable ZARKFILE (its 2-byte length first; a one-byte header length:
// separator, length, flag, byte 1, count byte) and makes the record
// checksum match.
void set_block_count(Bytes &r, uint8_t count)
{
    r[2 + 8] = count;
    const auto n = static_cast<int32_t>(r.size() - 2);
    uint16_t sum = 0;
    checksum(r.data() + 2, &n, &sum);
    r[r.size() - 2] = static_cast<uint8_t>(sum >> 8);
    r[r.size() - 1] = static_cast<uint8_t>(sum);
}


// The element that begins a physical record of a variable file (its
// 2-byte length first), where one begins at its first payload byte (the
// element word 0x8004): byte 6 the separator (or the writer's mark), then
// the element's length in one or two bytes, then its first byte.
enum class Element { Header, Block, Trailer, None };

Element first_element(const Bytes &r)
{
    if (r.size() < 10 || r[4] != 0x80 || r[5] != 0x04) return Element::None;
    const uint8_t first = (r[7] & 0x80) != 0 ? r[9] : r[8];
    if (first == 0x30) return Element::Header;
    if ((first & 0x80) != 0) return Element::Block;
    if ((first & 0x07) == 0x07) return Element::Trailer;
    return Element::None;
}

// The records that begin with a header element.
std::vector<std::size_t> header_records(const std::vector<Bytes> &recs)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (first_element(recs[i]) == Element::Header) out.push_back(i);
    return out;
}

} // namespace

TEST(TamperedZarkfile, MovedBlocksAreNeverRestored)
{
    Program p;
    const Bytes text = ordinary_lines(30000);
    p.write("in.txt", text);
    struct Method {
        const char *name;
        std::vector<std::string> args; // for both directions
        int status;                    // of every changed file
    };
    const std::vector<Method> methods = {{"defaults", {}, 63},
                                         {"zarkenc", {"mode=zarkenc", "password=secret42"}, 63},
                                         {"adc with a password", {"mode=adc", "password=secret42"}, 63},
                                         {"aes", {"mode=aes", "password=secret42"}, 29}};
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        std::vector<std::string> args = {"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in.zrk"),
                                         "show=error"};
        args.insert(args.end(), m.args.begin(), m.args.end());
        ASSERT_EQ(p.run(args).status, 0);
        const std::vector<Bytes> recs = zarkfile_records(p.read("in.zrk"));
        // The header, at least twelve blocks of one record each, and
        // (with a password) the section trailers.
        ASSERT_GE(recs.size(), 13u);
        for (std::size_t i = 1; i <= 11; ++i) ASSERT_GT(recs[i].size(), 500u) << i;

        const auto decompress = [&](const Bytes &file) {
            p.write("changed.zrk", file);
            std::vector<std::string> a = {"decompress", "zarkfile=" + p.path("changed.zrk"),
                                          "zarkout=" + p.path("out.txt"), "show=error"};
            a.insert(a.end(), m.args.begin() + (m.args.empty() ? 0 : 1), m.args.end()); // the password
            return p.run(a);
        };
        ASSERT_EQ(decompress(joined(recs)).status, 0);
        ASSERT_TRUE(p.read("out.txt") == text);
        std::remove(p.path("out.txt").c_str());

        // Records 3 and 10 (counted from 1; record 1 is the file header).
        std::vector<Bytes> swapped = recs;
        std::swap(swapped[2], swapped[9]);
        std::vector<Bytes> dropped = recs;
        dropped.erase(dropped.begin() + 9);
        std::vector<Bytes> repeated = recs;
        repeated.insert(repeated.begin() + 9, recs[9]);
        // A block replaced by another of the same size.
        std::vector<Bytes> copied = recs;
        bool found = false;
        for (std::size_t i = 1; i <= 11 && !found; ++i)
            for (std::size_t j = i + 1; j <= 11 && !found; ++j)
                if (recs[i].size() == recs[j].size()) {
                    copied[j] = recs[i];
                    found = true;
                }
        ASSERT_TRUE(found);

        const struct {
            const char *name;
            const std::vector<Bytes> &records;
        } changes[] = {{"swapped", swapped}, {"dropped", dropped}, {"repeated", repeated}, {"copied", copied}};
        for (const auto &c : changes) {
            SCOPED_TRACE(c.name);
            const e2e::Result r = decompress(joined(c.records));
            EXPECT_EQ(r.status, m.status) << r.err;
            EXPECT_FALSE(p.exists("out.txt"));
            if (m.status == 63) {
                EXPECT_TRUE(mentions(r, "ZARKFILE damaged at record ")) << r.err;
            } else {
                EXPECT_TRUE(mentions(r, "may have been changed")) << r.err;
            }
        }
    }
}

namespace {

struct Method {
    const char *name;
    std::vector<std::string> args; // compress; the password also decompresses
};

const std::vector<Method> &methods()
{
    static const std::vector<Method> m = {{"defaults", {}},
                                          {"zarkenc", {"mode=zarkenc", "password=secret42"}},
                                          {"adc with a password", {"mode=adc", "password=secret42"}},
                                          {"aes", {"mode=aes", "password=secret42"}}};
    return m;
}

// The ZARKFILEs a change starts from.
enum class Source {
    File,    // one input file
    Members, // a directory of two files: two members
    Joined,  // two ZARKFILEs of one file each, joined (cat a b)
    Spliced  // the first member of one directory's ZARKFILE and the second
             // of another's, written with the same password; their first
             // members are the same file, so the counts before it agree
};

using Change = std::function<void(std::vector<Bytes> &)>;

struct Case {
    const char *name;
    Source source;
    Change change;
    // The exit status by method (defaults, zarkenc, adc with a password,
    // aes); -1: not tried (the limits the README names).
    int status[4];
};

// Fixture: the inputs, the ZARKFILEs of each method, a decompression.
class ChainTamper : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.mkdir("d1");
        p.mkdir("d2");
        p.write("in.txt", ordinary_lines(30000));
        p.write("in2.txt", ordinary_lines(20000));
        p.write("d1/a.txt", ordinary_lines(25000));
        p.write("d2/a.txt", ordinary_lines(25000));
        p.write("d1/b.txt", ordinary_lines(30000));
        Bytes other = ordinary_lines(30000);
        for (std::size_t i = 5; i < other.size(); i += 37) other[i] = static_cast<uint8_t>('A' + i % 26);
        p.write("d2/b.txt", other);
    }

    // Compresses input (a file or a directory) with method m into name.
    std::vector<Bytes> compress(const Method &m, const std::string &input, const std::string &name)
    {
        std::vector<std::string> a = {"compress", "zarkin=" + p.path(input), "zarkfile=" + p.path(name), "show=error"};
        a.insert(a.end(), m.args.begin(), m.args.end());
        const e2e::Result r = p.run(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return zarkfile_records(p.read(name));
    }

    std::vector<Bytes> source(const Method &m, Source s)
    {
        switch (s) {
        case Source::File:
            return compress(m, "in.txt", "in.zrk");
        case Source::Members:
            return compress(m, "d1", "d1.zrk");
        case Source::Joined: {
            std::vector<Bytes> r = compress(m, "in.txt", "in.zrk");
            const std::vector<Bytes> second = compress(m, "in2.txt", "in2.zrk");
            r.insert(r.end(), second.begin(), second.end());
            return r;
        }
        case Source::Spliced: {
            const std::vector<Bytes> one = compress(m, "d1", "d1.zrk");
            const std::vector<Bytes> two = compress(m, "d2", "d2.zrk");
            const std::vector<std::size_t> h1 = header_records(one), h2 = header_records(two);
            if (h1.size() != 2 || h2.size() != 2 || h1[1] != h2[1]) return {};
            std::vector<Bytes> r(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(h1[1]));
            r.insert(r.end(), two.begin() + static_cast<std::ptrdiff_t>(h2[1]), two.end());
            return r;
        }
        }
        return {};
    }

    // What the decompression of records gives, all into out.txt.
    e2e::Result decompress(const Method &m, const std::vector<Bytes> &records)
    {
        p.write("changed.zrk", joined(records));
        std::vector<std::string> a = {"decompress", "zarkfile=" + p.path("changed.zrk"), "zarkout=" + p.path("out.txt"),
                                      "show=error"};
        if (!m.args.empty()) a.push_back(m.args.back()); // the password
        return p.run(a);
    }

    Program p;
};

std::size_t second_header(const std::vector<Bytes> &r)
{
    const std::vector<std::size_t> h = header_records(r);
    return h.size() == 2 ? h[1] : r.size();
}

// The erase of records [from, from + n), where the file has them.
void erase(std::vector<Bytes> &r, std::size_t from, std::size_t n)
{
    if (from + n <= r.size()) r.erase(r.begin() + static_cast<std::ptrdiff_t>(from), r.begin() + static_cast<std::ptrdiff_t>(from + n));
}

} // namespace

// The files unchanged read back: one file, members, joined ZARKFILEs.
TEST_F(ChainTamper, UnchangedFilesReadBack)
{
    const Bytes members = fiotest::concat({p.read("d1/a.txt"), p.read("d1/b.txt")});
    for (const Method &m : methods()) {
        SCOPED_TRACE(m.name);
        const struct {
            Source source;
            Bytes want;
        } sources[] = {{Source::File, p.read("in.txt")},
                       {Source::Members, members},
                       {Source::Joined, fiotest::concat({p.read("in.txt"), p.read("in2.txt")})}};
        for (const auto &s : sources) {
            // ZARKFILEs in sections (every method with a password) end with
            // their final trailer and do not join.
            if (s.source == Source::Joined && !m.args.empty()) continue;
            const e2e::Result r = decompress(m, source(m, s.source));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(p.read("out.txt") == s.want);
            std::remove(p.path("out.txt").c_str());
        }
    }
}

// Where a writer begins afresh (after its open or a flush) the block it
// writes first is checked too: dropped, replaced or moved there, the file
// is refused, whatever the mark bytes say.
TEST_F(ChainTamper, BlocksWhereAWriterBeganAreChecked)
{
    const Case cases[] = {
        {"first block dropped", Source::File, [](std::vector<Bytes> &r) { erase(r, 1, 1); }, {63, 63, 63, 29}},
        {"header record and first block dropped", Source::File, [](std::vector<Bytes> &r) { erase(r, 0, 2); },
         {63, 63, 63, 29}},
        {"first two blocks dropped", Source::File, [](std::vector<Bytes> &r) { erase(r, 1, 2); }, {63, 63, 63, 29}},
        {"middle block dropped, the next record marked 2", Source::File,
         [](std::vector<Bytes> &r) {
             erase(r, 5, 1);
             r[5][6] = 2; // the record checksum covers this byte as 0x00
         },
         {63, 63, 63, 29}},
        {"first block of a joined part dropped", Source::Joined,
         [](std::vector<Bytes> &r) { erase(r, second_header(r) + 1, 1); }, {63, -1, -1, -1}},
        {"first block of a member dropped", Source::Members,
         [](std::vector<Bytes> &r) { erase(r, second_header(r) + 1, 1); }, {63, 63, 63, 29}},
        {"member from another ZARKFILE", Source::Spliced, [](std::vector<Bytes> &) {}, {63, 63, 63, 63}},
        // Without sections nothing ties a header element to the blocks
        // behind it (the README says so).
        {"member header record swapped with the next record", Source::Members,
         [](std::vector<Bytes> &r) {
             const std::size_t h = second_header(r);
             if (h + 1 < r.size()) std::swap(r[h], r[h + 1]);
         },
         {-1, 11, 11, 11}},
    };
    for (std::size_t k = 0; k < methods().size(); ++k) {
        const Method &m = methods()[k];
        SCOPED_TRACE(m.name);
        for (const Case &c : cases) {
            if (c.status[k] < 0) continue;
            SCOPED_TRACE(c.name);
            std::vector<Bytes> recs = source(m, c.source);
            ASSERT_GE(recs.size(), 8u);
            c.change(recs);
            const e2e::Result r = decompress(m, recs);
            EXPECT_EQ(r.status, c.status[k]) << r.err;
            EXPECT_FALSE(p.exists("out.txt"));
            // Where two members (or joined parts) meet, the final message
            // names both.
            if (c.status[k] == 63) {
                EXPECT_TRUE(mentions(r, c.source == Source::File ? "ZARKFILE damaged at record "
                                                                 : "Block order broken between members "))
                    << r.err;
            }
            std::remove(p.path("out.txt").c_str());
        }
    }
}

namespace {

// Three members m1.txt, m2.txt, m3.txt of 100 lines each ("mK line N"),
// blocks of 10 records: X.zrk from them, Y.zrk from the same with one line
// of m2.txt changed (the same length), and the restores of one member.
class MemberAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.mkdir("x");
        p.mkdir("y");
        p.mkdir("od");
        for (int k = 1; k <= 3; ++k) {
            std::string text = numbered_lines("m" + std::to_string(k) + " line ", 1, 100);
            const std::string name = "m" + std::to_string(k) + ".txt";
            p.write("x/" + name, fiotest::bytes(text));
            if (k == 2) text.replace(text.find("m2 line 50\n"), 11, "m2 line 5X\n");
            p.write("y/" + name, fiotest::bytes(text));
        }
    }

    std::vector<Bytes> compress(const std::vector<std::string> &how, const std::string &dir)
    {
        std::vector<std::string> a = {"compress", "zarkin=" + p.path(dir), "zarkfile=" + p.path(dir + ".zrk"),
                                      "maxrecords=10", "show=error"};
        a.insert(a.end(), how.begin(), how.end());
        const e2e::Result r = p.run(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return zarkfile_records(p.read(dir + ".zrk"));
    }

    // Restores the member(s) the rule names from records into od/.
    e2e::Result restore(const std::vector<std::string> &how, const std::vector<Bytes> &records, const std::string &rule)
    {
        p.write("changed.zrk", joined(records));
        std::vector<std::string> a = {"decompress", "zarkfile=" + p.path("changed.zrk"), "zarkout=" + rule,
                                      "outpath=" + p.path("od"), "show=error"};
        for (const std::string &h : how)
            if (h.starts_with("password=")) a.push_back(h);
        return p.run(a);
    }

    // The restore of the rule is refused with status, its messages holding
    // text (when given), and leaves nothing at output.
    void expect_refused(const std::vector<std::string> &how, const std::vector<Bytes> &records, const std::string &rule,
                        int status, const std::string &text, const std::string &output)
    {
        SCOPED_TRACE(rule);
        const e2e::Result r = restore(how, records, rule);
        EXPECT_EQ(r.status, status) << r.err;
        if (!text.empty()) {
            EXPECT_TRUE(mentions(r, text)) << r.err;
        }
        EXPECT_FALSE(p.exists(output));
    }

    Program p;
};

// The records of a ZARKFILE of three members: member 2 (from its header
// record up to member 3's) taken from the other file.
std::vector<Bytes> spliced(const std::vector<Bytes> &x, const std::vector<Bytes> &y)
{
    const std::vector<std::size_t> hx = header_records(x), hy = header_records(y);
    if (hx.size() != 3 || hy.size() != 3) return {};
    std::vector<Bytes> r(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(hx[1]));
    r.insert(r.end(), y.begin() + static_cast<std::ptrdiff_t>(hy[1]), y.begin() + static_cast<std::ptrdiff_t>(hy[2]));
    r.insert(r.end(), x.begin() + static_cast<std::ptrdiff_t>(hx[2]), x.end());
    return r;
}

} // namespace

// A member restored by name or pattern is reached by a skip over the
// members in front of it, which checks their blocks as a whole read does:
// member 2 of another ZARKFILE (the same password) spliced in is refused,
// as the whole read refuses it, and nothing is written.
TEST_F(MemberAlone, SplicedMemberIsRefusedByNameAndByPattern)
{
    const std::vector<std::vector<std::string>> hows = {
        {"mode=aes", "password=pw"}, {"mode=zarkenc", "password=pw"}, {"mode=adc", "password=pw"}, {"mode=adc", "ndc"}, {}};
    for (const auto &how : hows) {
        SCOPED_TRACE(how.empty() ? std::string("defaults") : how[0] + " " + how[1]);
        const std::vector<Bytes> xy = spliced(compress(how, "x"), compress(how, "y"));
        ASSERT_FALSE(xy.empty());
        for (const std::string rule : {"[m2.txt]", "[m2*]"})
            expect_refused(how, xy, rule, 63, "Block order broken between members m1.txt, m2.txt", "od/m2.txt");
    }
}

// The first blocks of a member dropped: the member restored by name is
// refused at its first block, and a block dropped in a member passed over
// stops the skip (the message names that member).
TEST_F(MemberAlone, DroppedBlocksAreRefusedByName)
{
    for (const auto &how : {std::vector<std::string>{}, std::vector<std::string>{"mode=zarkenc", "password=pw"}}) {
        SCOPED_TRACE(how.empty() ? "defaults" : "zarkenc");
        const std::vector<Bytes> x = compress(how, "x");
        const std::vector<std::size_t> h = header_records(x);
        ASSERT_EQ(h.size(), 3u);
        std::vector<Bytes> first = x;
        first.erase(first.begin() + static_cast<std::ptrdiff_t>(h[1] + 1),
                    first.begin() + static_cast<std::ptrdiff_t>(h[1] + 4));
        expect_refused(how, first, "[m2.txt]", 63, "", "od/m2.txt");

        std::vector<Bytes> passed = x;
        passed.erase(passed.begin() + static_cast<std::ptrdiff_t>(h[0] + 4));
        expect_refused(how, passed, "[m3.txt]", 63, "Block changed, missing or out of order in skipped member m1.txt",
                       "od/m3.txt");
    }
}

// A block header whose record count byte says 0 (the record's checksum
// made to match) is refused like any count that does not match its block
// (73), not dropped with the block's records.
TEST(TamperedZarkfile, BlockCountThatDoesNotMatchIsRefused)
{
    Program p;
    const std::string text = numbered_lines("line ", 1, 100);
    p.write("a.txt", fiotest::bytes(text));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("a.zrk"), "maxrecords=10",
                     "show=error"}).status, 0);
    const std::vector<Bytes> recs = zarkfile_records(p.read("a.zrk"));
    ASSERT_GE(recs.size(), 6u);
    // Physical record 5 (behind its 2-byte length): a block header of ten
    // records, its count byte at payload byte 8.
    ASSERT_EQ(first_element(recs[4]), Element::Block);
    ASSERT_EQ(recs[4][2 + 8], 10);
    for (const uint8_t count : {0, 9, 11}) {
        SCOPED_TRACE(count);
        std::vector<Bytes> changed = recs;
        set_block_count(changed[4], count);
        p.write("changed.zrk", joined(changed));
        const e2e::Result got = p.run({"decompress", "zarkfile=" + p.path("changed.zrk"), "zarkout=" + p.path("out.txt"),
                                       "show=error"});
        EXPECT_EQ(got.status, 73) << got.err;
        EXPECT_FALSE(p.exists("out.txt"));
    }
}

// After a member passed over by a pattern the order checks go on for the
// rest of the file: three ZARKFILEs joined, the third part's first block
// dropped, [b*] passing over the first part and restoring the other two:
// the third is refused where it joins the second.
TEST(TamperedZarkfile, OrderIsCheckedAfterAPatternSkip)
{
    Program p;
    p.mkdir("od");
    Bytes all;
    std::size_t third = 0; // the third part's first record
    for (const char *name : {"a.txt", "b1.txt", "b2.txt"}) {
        p.write(name, ordinary_lines(3000));
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path(name), "zarkfile=" + p.path("part.zrk"), "maxrecords=100",
                         "show=error"}).status, 0);
        const Bytes b = p.read("part.zrk");
        third = all.size();
        all.insert(all.end(), b.begin(), b.end());
    }
    std::vector<Bytes> recs = zarkfile_records(all);
    std::size_t at = 0, i = 0;
    while (at < third) at += recs[i++].size();
    ASSERT_EQ(at, third);
    ASSERT_EQ(first_element(recs[i]), Element::Header);
    ASSERT_EQ(first_element(recs[i + 1]), Element::Block);
    ASSERT_EQ(first_element(recs[i + 2]), Element::Block);
    recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(i + 1));
    p.write("changed.zrk", joined(recs));
    const e2e::Result r = p.run({"decompress", "zarkfile=" + p.path("changed.zrk"), "zarkout=[b*]",
                                 "outpath=" + p.path("od"), "show=error"});
    EXPECT_EQ(r.status, 63) << r.err;
    EXPECT_TRUE(mentions(r, "Block order broken between members b1.txt, b2.txt")) << r.err;
    // b1.txt, restored whole, is not confirmed by what follows it: it is
    // kept beside its name, not under it.
    EXPECT_FALSE(p.exists("od/b1.txt"));
    EXPECT_FALSE(p.exists("od/b2.txt"));
    const std::string head = "What was read of that member is kept as " + p.path("od/b1.txt.zark-");
    const std::size_t kept = r.err.find(head);
    ASSERT_NE(kept, std::string::npos) << r.err;
    const std::size_t from = kept + head.size() - std::string("b1.txt.zark-").size() - p.path("od/").size();
    EXPECT_TRUE(fiotest::read_file(r.err.substr(from, r.err.find('\n', from) - from)) == ordinary_lines(3000));
}

// A block of a member passed over whose header says it holds no record
// (its record's checksum made to match) is refused as the whole read
// refuses it (73), by name and by pattern, whatever the method: the skip
// needs no decoding for it. Nothing is written.
TEST_F(MemberAlone, BlockOfNoRecordInAMemberPassedOver)
{
    const std::vector<std::vector<std::string>> hows = {
        {}, {"mode=cx8"}, {"mode=zarkenc", "password=pw"}, {"mode=aes", "password=pw"}};
    for (const auto &how : hows) {
        SCOPED_TRACE(how.empty() ? std::string("defaults") : how[0]);
        std::vector<Bytes> x = compress(how, "x");
        const std::vector<std::size_t> h = header_records(x);
        ASSERT_EQ(h.size(), 3u);
        Bytes &block = x[h[0] + 3]; // member 1's third block, of ten records
        ASSERT_EQ(first_element(block), Element::Block);
        ASSERT_LT(block[2 + 5], 0x80); // a one-byte header length
        ASSERT_EQ(block[2 + 8], 10);
        set_block_count(block, 0);
        for (const auto &[rule, output] : {std::pair<std::string, std::string>{"[m3.txt]", "od/m3.txt"},
                                           std::pair<std::string, std::string>{"[m2*]", "od/m2.txt"}})
            expect_refused(how, x, rule, 73, "", output);
    }
}

// In a file with sections (ndc: no password, so nothing keyed), a record
// marked 2 is where a writer began only where a member begins or behind its
// trailer: member 3's last block replaced by the first block of another ndc
// file (the same lengths, so every trailer count agrees) with its record's
// mark byte set to 2 is refused inside the member, by a whole read, by name
// and with [].
TEST_F(MemberAlone, MarkedRecordInsideAMemberOfAFileWithSections)
{
    const std::vector<std::string> ndc = {"mode=adc", "ndc"};
    std::vector<Bytes> x = compress(ndc, "x");
    const std::vector<std::size_t> h = header_records(x);
    ASSERT_EQ(h.size(), 3u);
    std::size_t last = h[2];
    for (std::size_t i = h[2] + 1; i < x.size(); ++i)
        if (first_element(x[i]) == Element::Block) last = i;
    ASSERT_GT(last, h[2]);

    // Another file: member 3's last ten lines with one letter changed.
    p.mkdir("o");
    const std::string text = numbered_lines("m3 LINE ", 91, 100);
    p.write("o/o.txt", fiotest::bytes(text));
    const std::vector<Bytes> o = compress(ndc, "o");
    ASSERT_GE(o.size(), 2u);
    ASSERT_EQ(first_element(o[1]), Element::Block);
    ASSERT_EQ(o[1].size(), x[last].size());
    ASSERT_EQ(o[1][2 + 4], 0x00);
    x[last] = o[1];
    x[last][2 + 4] = 2; // the mark byte, which the record checksum does not cover

    const e2e::Result whole = [&] {
        p.write("changed.zrk", joined(x));
        return p.run({"decompress", "zarkfile=" + p.path("changed.zrk"), "zarkout=" + p.path("all.txt"), "show=error"});
    }();
    EXPECT_EQ(whole.status, 63) << whole.err;
    EXPECT_FALSE(p.exists("all.txt"));
    for (const std::string rule : {"[m3.txt]", "[]"}) expect_refused(ndc, x, rule, 63, "ZARKFILE damaged at record ", "od/m3.txt");
}

// ZARKFILEs joined (cat x.zrk y.zrk; x holding a1.txt, y a2.txt and
// b.txt), a2.txt's first block dropped, b.txt restored alone: the skip
// passes over a2.txt from y's first record, marked 2, where the block
// counter may start afresh, so only the chain of a2.txt's next block tells
// that its predecessor is missing (63, naming the member passed over).
TEST(TamperedZarkfile, MemberBehindAJoinedPartThatLostItsFirstBlock)
{
    Program p;
    p.mkdir("x");
    p.mkdir("y");
    p.mkdir("od");
    p.write("x/a1.txt", ordinary_lines(1000));
    p.write("y/a2.txt", ordinary_lines(1500));
    p.write("y/b.txt", ordinary_lines(2000));
    Bytes cat;
    for (const std::string dir : {"x", "y"}) {
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path(dir), "zarkfile=" + p.path(dir + ".zrk"), "maxrecords=100",
                         "show=error"}).status, 0);
        const Bytes b = p.read(dir + ".zrk");
        cat.insert(cat.end(), b.begin(), b.end());
    }
    std::vector<Bytes> recs = zarkfile_records(cat);
    const std::vector<std::size_t> h = header_records(recs);
    ASSERT_EQ(h.size(), 3u);
    ASSERT_EQ(recs[h[1]][2 + 4], 2); // y's first record, marked by its open
    ASSERT_EQ(first_element(recs[h[1] + 1]), Element::Block);
    ASSERT_EQ(first_element(recs[h[1] + 2]), Element::Block);

    const auto restore_b = [&p](const std::vector<Bytes> &records) {
        p.write("joined.zrk", joined(records));
        return p.run({"decompress", "zarkfile=" + p.path("joined.zrk"), "zarkout=[b.txt]", "outpath=" + p.path("od"),
                      "show=error"});
    };
    e2e::Result r = restore_b(recs);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(p.read("od/b.txt") == ordinary_lines(2000));
    std::remove(p.path("od/b.txt").c_str());

    recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(h[1] + 1));
    r = restore_b(recs);
    EXPECT_EQ(r.status, 63) << r.err;
    EXPECT_TRUE(mentions(r, "Block order broken between members a1.txt, a2.txt")) << r.err;
    EXPECT_FALSE(p.exists("od/b.txt"));
}

namespace {

// The lines of a printable (cx7) ZARKFILE, each without its LF.
std::vector<Bytes> printable_lines(const Bytes &file)
{
    std::vector<Bytes> out(1);
    for (const uint8_t b : file) {
        if (b == '\n') out.emplace_back();
        else out.back().push_back(b);
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

Bytes printable_file(const std::vector<Bytes> &lines)
{
    Bytes out;
    for (const Bytes &l : lines) {
        out.insert(out.end(), l.begin(), l.end());
        out.push_back('\n');
    }
    return out;
}

// Text lines of about 200 bytes of words and numbers.
Bytes long_lines(int count, uint32_t seed)
{
    std::mt19937 rng(seed);
    static const char *const words[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += std::to_string(i) + ":";
        for (int w = 0; w < 30; ++w) {
            s += ' ';
            if (rng() % 5 == 0) {
                s += 'x';
                s += std::to_string(rng() % 1000);
            } else {
                s += words[rng() % std::size(words)];
            }
        }
        s += '\n';
    }
    return Bytes(s.begin(), s.end());
}

}  // namespace

// cx7 checks each line and each piece of a block, nothing between blocks:
// where blocks run over several full lines (long records) a line dropped,
// repeated or swapped with the next is refused; where each block fits in
// one line (6,000 lines of 35 bytes) the same changes drop, repeat or move
// a whole block and restore with exit status 0, the records changed.
TEST(TamperedZarkfile, Cx7FindsMovedLinesOnlyInsideBlocksOfSeveralLines)
{
    Program p;
    struct Data {
        const char *what;
        Bytes text;
        bool refused;
    };
    const std::vector<Data> data = {{"blocks over several lines", long_lines(3000, 41), true},
                                    {"a block a line", ordinary_lines(6000), false}};
    for (const Data &d : data) {
        SCOPED_TRACE(d.what);
        p.write("in.txt", d.text);
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in7.zrk"), "mode=cx7",
                         "show=none"})
                      .status,
                  0);
        const std::vector<Bytes> lines = printable_lines(p.read("in7.zrk"));
        ASSERT_GE(lines.size(), 20u);
        // Full lines of 4095 bytes, or a line each block.
        EXPECT_EQ(lines.size() > 100u, d.refused) << lines.size();
        for (const std::size_t at : {std::size_t{1}, lines.size() / 2, lines.size() - 2}) {
            for (const char *change : {"drop", "repeat", "swap"}) {
                SCOPED_TRACE(std::string(change) + " " + std::to_string(at));
                std::vector<Bytes> changed = lines;
                if (std::string(change) == "drop") changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at));
                else if (std::string(change) == "repeat")
                    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
                else std::swap(changed[at], changed[at + 1]);
                p.write("t7.zrk", printable_file(changed));
                std::remove(p.path("t7.txt").c_str());
                const e2e::Result r = p.run(
                    {"decompress", "zarkfile=" + p.path("t7.zrk"), "zarkout=" + p.path("t7.txt"), "show=error"});
                if (d.refused) {
                    EXPECT_TRUE(r.status == 74 || r.status == 11 || r.status == 13) << r.status << r.err;
                } else {
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_FALSE(p.read("t7.txt") == d.text);
                }
            }
        }
    }
}

// A ZARKFILE without sections has no end mark: cut at a physical record
// boundary, or one byte into a record that begins with 00 (a member's
// header record, the one byte reading as fill at the end of the file), it
// restores the members before the cut with exit status 0; two bytes into
// that record it is refused.
TEST(TamperedZarkfile, ACopyCutAtOrJustPastARecordBoundaryReadsAsShorter)
{
    Program p;
    p.write("a.txt", fiotest::bytes(numbered_lines("a line ", 1, 3000)));
    p.write("b.txt", fiotest::bytes(numbered_lines("b line ", 1, 3000)));
    ASSERT_EQ(p.run({"compress", "zarkin=(" + p.path("a.txt") + "," + p.path("b.txt") + ")",
                     "zarkfile=" + p.path("ab.zrk"), "show=none"})
                  .status,
              0);
    const std::vector<Bytes> records = zarkfile_records(p.read("ab.zrk"));
    const std::vector<std::size_t> headers = header_records(records);
    ASSERT_EQ(headers.size(), 2u);
    const Bytes whole = p.read("ab.zrk");
    std::size_t boundary = 0;
    for (std::size_t i = 0; i < headers[1]; ++i) boundary += records[i].size();
    ASSERT_EQ(whole[boundary], 0x00);  // a header record under 254 bytes
    ASSERT_NE(whole[boundary + 1], 0x00);
    p.mkdir("o");
    for (const std::size_t extra : {0, 1, 2}) {
        SCOPED_TRACE(extra);
        p.write("cut.zrk", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(boundary + extra)));
        std::remove(p.path("o/a.txt").c_str());
        std::remove(p.path("o/b.txt").c_str());
        const e2e::Result r = p.run(
            {"decompress", "zarkfile=" + p.path("cut.zrk"), "zarkout=[]", "outpath=" + p.path("o"), "show=error"});
        if (extra < 2) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(p.read("o/a.txt") == p.read("a.txt"));
        } else {
            EXPECT_NE(r.status, 0) << r.err;
            EXPECT_FALSE(p.exists("o/a.txt"));
        }
        EXPECT_FALSE(p.exists("o/b.txt"));
    }
}

// The README: with sections (zarkenc, adc with a password, ndc, aes) a
// member's header moved or removed is refused. The first member's header
// record of a one-member file cut off, or moved behind the member's first
// blocks: its blocks would otherwise restore as a file without a header
// (text lines: with ndc the undefined records came back as lines). 11; aes,
// whose blocks are keyed with the member, 29. Nothing is written.
TEST(TamperedZarkfile, FirstMemberHeaderRemovedOrMovedIsRefused)
{
    Program p;
    p.write("in.txt", fiotest::bytes(numbered_lines("a line ", 1, 2000)));
    p.write("in.dat", e2e::binary_bytes(20000, 7));
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *input;
        int status;
    } methods[] = {{"zarkenc", {"mode=zarkenc", "password=secret42"}, "in.txt", 11},
                   {"adc with a password", {"mode=adc", "password=secret42"}, "in.txt", 11},
                   {"ndc", {"ndc"}, "in.txt", 11},
                   {"ndc, undefined records", {"ndc", "inrecformat=undefined", "inrecsize=40"}, "in.dat", 11},
                   {"aes", {"mode=aes", "password=secret42"}, "in.txt", 29}};
    const struct {
        const char *name;
        std::function<void(std::vector<Bytes> &)> change;
    } changes[] = {{"header record cut off", [](std::vector<Bytes> &r) { r.erase(r.begin()); }},
                   {"swapped with the next record", [](std::vector<Bytes> &r) { std::swap(r[0], r[1]); }},
                   {"moved behind three records", [](std::vector<Bytes> &r) {
                        const Bytes h = r[0];
                        r.erase(r.begin());
                        r.insert(r.begin() + 3, h);
                    }}};
    for (const auto &m : methods) {
        SCOPED_TRACE(m.name);
        std::vector<std::string> a = {"compress", "zarkin=" + p.path(m.input), "zarkfile=" + p.path("m.zrk"),
                                      "maxrecords=100", "show=error"};
        a.insert(a.end(), m.args.begin(), m.args.end());
        ASSERT_EQ(p.run(a).status, 0);
        const std::vector<Bytes> records = zarkfile_records(p.read("m.zrk"));
        ASSERT_EQ(header_records(records), std::vector<std::size_t>{0});
        ASSERT_GE(records.size(), 6u);
        for (const auto &c : changes) {
            SCOPED_TRACE(c.name);
            std::vector<Bytes> changed = records;
            c.change(changed);
            p.write("changed.zrk", joined(changed));
            std::vector<std::string> d = {"decompress", "zarkfile=" + p.path("changed.zrk"),
                                          "zarkout=" + p.path("out"), "outrecformat=variable", "show=error"};
            if (m.args.size() == 2 && m.args[1].starts_with("password=")) d.push_back(m.args[1]);
            const e2e::Result r = p.run(d);
            EXPECT_EQ(r.status, m.status) << r.err;
            EXPECT_FALSE(p.exists("out"));
        }
    }
}

// The README's one exception: a member's header swapped with the record
// behind it and the mark bytes of the two records rewritten to match
// (records a program put after a flush lie there) passes, but not for the
// first member, in front of which no records lie; aes refuses both (29).
TEST(TamperedZarkfile, HeaderSwappedWithMarksRewrittenPassesOnlyBehindAnotherMember)
{
    Program p;
    p.write("m1.txt", fiotest::bytes(numbered_lines("m1 line ", 1, 1000)));
    p.write("m2.txt", fiotest::bytes(numbered_lines("m2 line ", 1, 1000)));
    const struct {
        const char *name;
        std::vector<std::string> args;
        int first, later;
    } methods[] = {{"zarkenc", {"mode=zarkenc", "password=secret42"}, 11, 0},
                   {"adc with a password", {"mode=adc", "password=secret42"}, 11, 0},
                   {"ndc", {"ndc"}, 11, 0},
                   {"aes", {"mode=aes", "password=secret42"}, 29, 29}};
    for (const auto &m : methods) {
        SCOPED_TRACE(m.name);
        std::vector<std::string> a = {"compress", "zarkin=(" + p.path("m1.txt") + "," + p.path("m2.txt") + ")",
                                      "zarkfile=" + p.path("m.zrk"), "maxrecords=100", "show=error"};
        a.insert(a.end(), m.args.begin(), m.args.end());
        ASSERT_EQ(p.run(a).status, 0);
        const std::vector<Bytes> records = zarkfile_records(p.read("m.zrk"));
        const std::vector<std::size_t> h = header_records(records);
        ASSERT_EQ(h.size(), 2u);
        for (const std::size_t member : {0, 1}) {
            SCOPED_TRACE(member + 1);
            std::vector<Bytes> changed = records;
            const std::size_t at = h[member];
            ASSERT_EQ(first_element(changed[at + 1]), Element::Block);
            ASSERT_EQ(changed[at][2 + 4], 2);  // the mark bytes, which no checksum covers
            ASSERT_EQ(changed[at + 1][2 + 4], 0);
            changed[at][2 + 4] = 0;
            changed[at + 1][2 + 4] = 2;
            std::swap(changed[at], changed[at + 1]);
            p.write("changed.zrk", joined(changed));
            std::vector<std::string> d = {"decompress", "zarkfile=" + p.path("changed.zrk"),
                                          "zarkout=" + p.path("out"), "show=error"};
            if (m.args.size() == 2) d.push_back(m.args[1]);
            const e2e::Result r = p.run(d);
            EXPECT_EQ(r.status, member == 0 ? m.first : m.later) << r.err;
            std::remove(p.path("out").c_str());
        }
    }
}
