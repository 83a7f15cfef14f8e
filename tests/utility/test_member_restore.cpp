// Members restored alone, by every rule that passes over members: every
// method writes ZARKFILEs of 1 to 20 members (empty ones among them), and
// each member comes back by its name, by a pattern and with [], also from
// ZARKFILEs joined one behind the other (the methods without sections).
// The skip to a member checks the blocks it passes over; none of these
// files is refused for it. Run through zarkup in this process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zark_e2e.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

using fiotest::Bytes;

using ztest::Outcome;
using ztest::zarkup_run;

struct Method {
    const char *name;
    std::string params; // for both directions (the password too)
    bool sections;
};

const std::vector<Method> &methods()
{
    static const std::vector<Method> m = {
        {"adc", ",mode=adc", false},
        {"cx8", ",mode=cx8", false},
        {"vr8", ",mode=vr8", false},
        {"cx7", ",mode=cx7", false},
        {"aes", ",mode=aes,password=pw", true},
        {"zarkenc", ",mode=zarkenc,password=pw", true},
        {"adc with a password", ",mode=adc,password=pw", true},
        {"ndc", ",mode=adc,ndc", true},
    };
    return m;
}

class MemberRestore : public ::testing::Test {
protected:
    std::string path(const std::string &n) const { return dir_.path() + "/" + n; }

    // The input files of a ZARKFILE of n members, prefix "<tag>_m01.txt" ...:
    // every third member empty, the others of a few lines.
    std::vector<std::string> inputs(const std::string &tag, int n)
    {
        const std::string d = path(tag);
        ::mkdir(d.c_str(), 0755);
        std::vector<std::string> names;
        for (int k = 1; k <= n; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_m%02d.txt", tag.c_str(), k);
            std::string text;
            if (k % 3 != 2) {
                const int lines = 1 + (k * 7) % 23;
                for (int i = 0; i < lines; ++i)
                    text += tag + " member " + std::to_string(k) + " line " + std::to_string(i) + "\n";
            }
            fiotest::write_file(d + "/" + name, fiotest::bytes(text));
            names.emplace_back(name);
        }
        return names;
    }

    Bytes input(const std::string &tag, const std::string &name) const
    {
        return fiotest::read_file(path(tag) + "/" + name);
    }

    // Restores from the ZARKFILE z with the rule into a fresh directory;
    // the directory's name.
    std::string restore(const Method &m, const std::string &z, const std::string &rule)
    {
        const std::string out = "out" + std::to_string(++outputs_);
        ::mkdir(path(out).c_str(), 0755);
        const Outcome r = zarkup_run("decompress,zarkfile=" + path(z) + ",zarkout=" + rule + ",outpath=" + path(out) +
                                     ",show=error" + m.params);
        EXPECT_EQ(r.rc, 0) << rule << ": " << r.err;
        return out;
    }

    // The files a restore wrote.
    std::vector<std::string> written(const std::string &out) const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path(out))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    ztest::Installation inst_;
    fiotest::TempDir dir_;
    int outputs_ = 0;
};

}  // namespace

TEST_F(MemberRestore, EveryMemberByNameByPatternAndAll)
{
    std::mt19937 rng(30);
    for (std::size_t mi = 0; mi < methods().size(); ++mi) {
        const Method &m = methods()[mi];
        SCOPED_TRACE(m.name);
        // Sizes 1 to 20: each method takes 1, 2, 20 and a few others, so
        // that the methods together take every size.
        std::vector<int> sizes = {1, 2, 20};
        for (int n = 3 + static_cast<int>(mi); n < 20; n += static_cast<int>(methods().size())) sizes.push_back(n);
        std::vector<std::pair<std::string, std::vector<std::string>>> files; // ZARKFILE tag, member names
        for (const int n : sizes) {
            SCOPED_TRACE(n);
            const std::string tag = "f" + std::to_string(mi) + "n" + std::to_string(n);
            const std::vector<std::string> names = inputs(tag, n);
            const Outcome c = zarkup_run("compress,zarkin=" + path(tag) + ",zarkfile=" + path(tag + ".zrk") +
                                         ",maxrecords=4,show=error" + m.params);
            ASSERT_EQ(c.rc, 0) << c.err;
            files.emplace_back(tag, names);

            // By name: the first, the last and one between.
            for (const std::size_t k : {std::size_t{0}, names.size() - 1, rng() % names.size()}) {
                const std::string out = restore(m, tag + ".zrk", "[" + names[k] + "]");
                EXPECT_EQ(written(out), std::vector<std::string>{names[k]});
                EXPECT_TRUE(fiotest::read_file(path(out) + "/" + names[k]) == input(tag, names[k])) << names[k];
            }
            // By pattern: members 1 to 9; every member with [].
            for (const std::string rule : {"[*_m0?.txt]", "[]"}) {
                const std::string out = restore(m, tag + ".zrk", rule);
                std::vector<std::string> want;
                for (std::size_t k = 0; k < names.size(); ++k)
                    if (rule == "[]" || k < 9) want.push_back(names[k]);
                EXPECT_EQ(written(out), want) << rule;
                for (const std::string &w : want)
                    EXPECT_TRUE(fiotest::read_file(path(out) + "/" + w) == input(tag, w)) << rule << " " << w;
            }
        }
        if (m.sections) continue; // files in sections end with their end mark

        // Joined: three of the files one behind the other.
        Bytes joined;
        std::vector<std::pair<std::string, std::string>> members; // tag, name
        for (const std::size_t f : {std::size_t{3}, std::size_t{0}, std::size_t{2}}) {
            const Bytes b = fiotest::read_file(path(files[f].first + ".zrk"));
            joined.insert(joined.end(), b.begin(), b.end());
            for (const std::string &name : files[f].second) members.emplace_back(files[f].first, name);
        }
        const std::string j = "joined" + std::to_string(mi) + ".zrk";
        fiotest::write_file(path(j), joined);
        for (const std::size_t k : {std::size_t{0}, members.size() - 1, rng() % members.size()}) {
            const auto &[tag, name] = members[k];
            const std::string out = restore(m, j, "[" + name + "]");
            EXPECT_EQ(written(out), std::vector<std::string>{name});
            EXPECT_TRUE(fiotest::read_file(path(out) + "/" + name) == input(tag, name)) << name;
        }
        const std::string out = restore(m, j, "[]");
        std::vector<std::string> want;
        for (const auto &[tag, name] : members) want.push_back(name);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(written(out), want);
        for (const auto &[tag, name] : members)
            EXPECT_TRUE(fiotest::read_file(path(out) + "/" + name) == input(tag, name)) << name;
    }
}
