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
// sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;
using e2e::ordinary_lines;
using e2e::zarkfile_records;
using fiotest::Bytes;

bool mentions(const e2e::Result &r, const std::string &what) { return r.err.find(what) != std::string::npos; }

Bytes joined(const std::vector<Bytes> &records)
{
    Bytes out;
    for (const Bytes &r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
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
            if (c.status[k] == 63) {
                EXPECT_TRUE(mentions(r, "ZARKFILE damaged at record ")) << r.err;
            }
            std::remove(p.path("out.txt").c_str());
        }
    }
}
