// A ZARKFILE whose blocks were moved is never restored quietly, end to
// end: with the shipped defaults (adc, a variable ZARKFILE, one block per
// physical record) and with a password (zarkenc, adc, aes), physical
// records swapped, dropped or repeated, or a block replaced by a copy of
// another block of the same size, make the decompression fail: 63 naming
// the record where the refused block begins, 29 under aes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

bool mentions(const e2e::Result &r, const std::string &what) { return r.err.find(what) != std::string::npos; }

// Text lines as `seq -f 'line %06g of some ordinary text'` writes them.
Bytes ordinary_lines(int count)
{
    std::string s;
    char line[64];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(line, sizeof line, "line %06d of some ordinary text\n", i);
        s += line;
    }
    return Bytes(s.begin(), s.end());
}

// The physical records of a variable file: each behind a 2-byte big-endian
// length that counts itself. Empty when the framing does not add up.
std::vector<Bytes> variable_records(const Bytes &file)
{
    std::vector<Bytes> out;
    std::size_t at = 0;
    while (at + 2 <= file.size()) {
        const std::size_t n = static_cast<std::size_t>(file[at]) << 8 | file[at + 1];
        if (n < 2 || at + n > file.size()) return {};
        out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return at == file.size() ? out : std::vector<Bytes>{};
}

Bytes joined(const std::vector<Bytes> &records)
{
    Bytes out;
    for (const Bytes &r : records) out.insert(out.end(), r.begin(), r.end());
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
        const std::vector<Bytes> recs = variable_records(p.read("in.zrk"));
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
