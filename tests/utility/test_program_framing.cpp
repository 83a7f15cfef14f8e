// The program's ZARKFILE framing: fix ZARKFILEs of every record size read
// back with every method, and neither a fix ZARKFILE nor an encrypted one
// costs much more than the plain variable adc file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;

std::size_t compressed_size(const Program &p, const std::vector<std::string> &args)
{
    std::vector<std::string> c = {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"};
    c.insert(c.end(), args.begin(), args.end());
    const auto r = p.run(c);
    EXPECT_EQ(r.status, 0) << r.err;
    return p.read("z").size();
}

} // namespace

TEST(ProgramFraming, FixZarkfilesOfEveryMethodReadBack)
{
    Program p;
    p.write("in", e2e::text_lines(4000, 21));
    const struct {
        std::vector<std::string> mode;
        int32_t most; // largest record size
    } methods[] = {{{"mode=cx8"}, 32760},
                   {{"mode=cx7"}, 4095},
                   {{"mode=vr8"}, 32760},
                   {{"mode=adc"}, 32760},
                   {{"mode=aes", "password=Pass word"}, 32760}};
    for (const auto &m : methods) {
        for (int32_t recsize : {100, 333, 1000, 4095, 32760}) {
            if (recsize > m.most) continue;
            const std::string what = m.mode[0] + " " + std::to_string(recsize);
            std::vector<std::string> c = {"recformat=fix", "recsize=" + std::to_string(recsize)};
            c.insert(c.end(), m.mode.begin(), m.mode.end());
            const std::size_t size = compressed_size(p, c);
            EXPECT_EQ(size % static_cast<std::size_t>(recsize), 0u) << what;
            std::vector<std::string> d = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("r"),
                                          "show=none"};
            if (m.mode.size() > 1) d.push_back(m.mode[1]);
            const auto r = p.run(d);
            ASSERT_EQ(r.status, 0) << what << r.err;
            EXPECT_TRUE(p.read("r") == p.read("in")) << what;
        }
    }
}

TEST(ProgramFraming, FixAndEncryptedZarkfilesCostAboutWhatThePlainOneCosts)
{
    Program p;
    p.write("in", e2e::text_lines(20000, 5));
    const std::size_t plain = compressed_size(p, {"mode=adc"});
    const std::size_t fix = compressed_size(p, {"mode=adc", "recformat=fix", "recsize=32760"});
    const std::size_t aes = compressed_size(p, {"mode=aes", "password=Pass word"});
    const std::size_t kind1 = compressed_size(p, {"mode=adc", "password=Pass word"});
    EXPECT_LT(fix, plain + 32760) << plain;
    EXPECT_LT(aes, plain + plain / 50 + 200) << plain;
    EXPECT_LT(kind1, plain + plain / 50 + 200) << plain;

    // A short text: a few records, not 32760-byte ones.
    p.write("in", e2e::text_lines(20, 9));
    EXPECT_LT(compressed_size(p, {"mode=aes", "password=Pass word"}), 2000u);
}
