// Members and the names of their outputs, end to end with the built
// program:
// - a member's output takes its name only once what follows the member in
//   the ZARKFILE confirms it: a ZARKFILE whose first member was replaced by
//   the first member of another ZARKFILE (aes, one password), or whose
//   first member lost its last block (adc), restored by name or with [],
//   keeps no output of that member under its name (a file of that name
//   stays as it was), keeps it aside and says where, and the final message
//   names the members on both sides; a run stopped at the next member's
//   output confirms no member before it;
// - a member read only in part (the ZARKFILE cut inside it) is kept aside
//   as far as it was read, and said to be so, never whole;
// - a member is confirmed only by the member behind it read to its end:
//   a header repeated or moved leaves the user's file of that name as it
//   was, over every method and every way of naming the outputs;
// - a name or pattern of the output list that matched no member is named,
//   and the run ends with 31;
// - output names given as parameters are taken as written: a blank in
//   front is part of the name, never standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using e2e::mentions;

std::string lines(const std::string &tag, int count)
{
    std::string s;
    for (int i = 1; i <= count; ++i) s += tag + " line " + std::to_string(i) + " of the member\n";
    return s;
}

bool holds(const Bytes &record, const std::string &text)
{
    return std::search(record.begin(), record.end(), text.begin(), text.end()) != record.end();
}

// The first physical record holding text (a stored name: a header element
// always begins a physical record).
std::size_t first_with(const std::vector<Bytes> &records, const std::string &text)
{
    for (std::size_t i = 0; i < records.size(); ++i)
        if (holds(records[i], text)) return i;
    ADD_FAILURE() << "no record holds " << text;
    return records.size();
}

Bytes joined(const std::vector<Bytes> &records, std::size_t from, std::size_t to)
{
    Bytes out;
    for (std::size_t i = from; i < to && i < records.size(); ++i)
        out.insert(out.end(), records[i].begin(), records[i].end());
    return out;
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two ZARKFILEs written with the same parameters: x.zrk of x/m1.txt (901
// lines), x/m2.txt and x/m3.txt, y.zrk of y/m1.txt (other lines) and
// y/n2.txt.
struct Pair {
    Program p;
    std::vector<std::string> params;

    explicit Pair(std::vector<std::string> given) : params(std::move(given))
    {
        p.mkdir("x");
        p.mkdir("y");
        p.write("x/m1.txt", fiotest::bytes(lines("x1", 901)));
        p.write("x/m2.txt", fiotest::bytes(lines("x2", 40)));
        p.write("x/m3.txt", fiotest::bytes(lines("x3", 7)));
        p.write("y/m1.txt", fiotest::bytes(lines("y1", 333)));
        p.write("y/n2.txt", fiotest::bytes(lines("y2", 5)));
        for (const char *z : {"x", "y"}) {
            std::vector<std::string> args{"compress", "zarkin=" + p.path(z), "zarkfile=" + p.path(std::string(z) + ".zrk"),
                                          "show=error"};
            args.insert(args.end(), params.begin(), params.end());
            const auto r = p.run(args);
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }

    e2e::Result restore(const std::string &zarkfile, const std::string &rule, const std::string &outdir) const
    {
        std::vector<std::string> args{"decompress", "zarkfile=" + p.path(zarkfile), "zarkout=" + rule,
                                      "outpath=" + p.path(outdir), "show=error"};
        args.insert(args.end(), params.begin(), params.end());
        return p.run(args);
    }
};

struct Junction {
    const char *name;
    std::vector<std::string> params;
    // The damaged ZARKFILE from the records of x.zrk and y.zrk, and the
    // member 1 that comes back from it.
    std::function<Bytes(const std::vector<Bytes> &, const std::vector<Bytes> &)> damage;
    std::string member1;
    int status;
    std::string final; // the final message
};

TEST(MemberJunction, AMemberThatWhatFollowsDoesNotConfirmKeepsNoOutputUnderItsName)
{
    const std::vector<Junction> cases = {
        // Member 1 (its header record to its trailer) from another ZARKFILE
        // of the same password: its own checks pass, the block order breaks
        // where member 2 begins.
        {"aes, member 1 of another ZARKFILE",
         {"mode=aes", "password=one secret"},
         [](const std::vector<Bytes> &x, const std::vector<Bytes> &y) {
             Bytes out = joined(y, 0, first_with(y, "/n2.txt"));
             const Bytes rest = joined(x, first_with(x, "/m2.txt"), x.size());
             out.insert(out.end(), rest.begin(), rest.end());
             return out;
         },
         lines("y1", 333), 63, ">>> Block order broken between members m1.txt, m2.txt\n"},
        // The last block of member 1 dropped (each block is a physical
        // record of its own): member 1 reads back 900 of its 901 lines.
        {"adc, the last block of member 1 dropped",
         {"mode=adc", "maxrecords=100"},
         [](const std::vector<Bytes> &x, const std::vector<Bytes> &) {
             const std::size_t m2 = first_with(x, "/m2.txt");
             Bytes out = joined(x, 0, m2 - 1);
             const Bytes rest = joined(x, m2, x.size());
             out.insert(out.end(), rest.begin(), rest.end());
             return out;
         },
         lines("x1", 900), 63, ">>> Block order broken between members m1.txt, m2.txt\n"},
    };
    for (const Junction &c : cases) {
        SCOPED_TRACE(c.name);
        Pair z(c.params);
        const std::vector<Bytes> x = e2e::zarkfile_records(z.p.read("x.zrk"));
        const std::vector<Bytes> y = e2e::zarkfile_records(z.p.read("y.zrk"));
        ASSERT_FALSE(x.empty());
        ASSERT_FALSE(y.empty());
        z.p.write("bad.zrk", c.damage(x, y));

        // The whole ZARKFILE restores as written.
        z.p.mkdir("good");
        auto r = z.restore("x.zrk", "[]", "good");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(names_in(z.p.path("good")), (std::vector<std::string>{"m1.txt", "m2.txt", "m3.txt"}));
        EXPECT_TRUE(z.p.read("good/m1.txt") == z.p.read("x/m1.txt"));

        int run = 0;
        for (const std::string rule : {"[m1.txt]", "[]"}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(rule + (existing ? ", over a file of that name" : ""));
                const std::string out = "out" + std::to_string(++run);
                z.p.mkdir(out);
                if (existing) z.p.write(out + "/m1.txt", fiotest::bytes("mine, not to be lost\n"));
                r = z.restore("bad.zrk", rule, out);
                EXPECT_EQ(r.status, c.status) << r.err;
                const std::string name = z.p.path(out + "/m1.txt");
                // Not under its name: a file of that name stays as it was.
                if (existing) EXPECT_TRUE(z.p.read(out + "/m1.txt") == fiotest::bytes("mine, not to be lost\n"));
                else EXPECT_FALSE(z.p.exists(out + "/m1.txt"));
                EXPECT_FALSE(z.p.exists(out + "/m2.txt"));
                // Kept aside, and the lines say where.
                EXPECT_TRUE(mentions(r, "Member not confirmed by what follows it, not written: " + name + "\n"))
                    << r.err;
                const std::string head = "What was read of that member is kept as ";
                const std::size_t at = r.err.find(head + name + ".zark-");
                ASSERT_NE(at, std::string::npos) << r.err;
                const std::size_t from = at + head.size();
                const std::string kept = r.err.substr(from, r.err.find('\n', from) - from);
                EXPECT_TRUE(fiotest::read_file(kept) == fiotest::bytes(c.member1)) << kept;
                std::vector<std::string> want{std::filesystem::path(kept).filename().string()};
                if (existing) want.insert(want.begin(), "m1.txt");
                EXPECT_EQ(names_in(z.p.path(out)), want);
                // Where the block order breaks, both members named.
                EXPECT_TRUE(mentions(r, c.final)) << r.err;
            }
        }
        // Without messages: the same files, nothing said.
        z.p.mkdir("quiet");
        std::vector<std::string> args{"decompress", "zarkfile=" + z.p.path("bad.zrk"), "zarkout=[]",
                                      "outpath=" + z.p.path("quiet"), "show=none"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        r = z.p.run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(z.p.exists("quiet/m1.txt"));
    }
}

// The run stops at the output of the next member (two members of one base
// name: 86): that member is refused, so nothing confirms the member before
// it, whose output does not take its name (a file of that name stays as it
// was) and is kept beside it, named.
TEST(MemberJunction, ARunStoppedAtTheNextOutputConfirmsNoMemberBeforeIt)
{
    Pair z({"mode=adc"});
    ASSERT_EQ(z.p.run({"compress", "zarkin=(" + z.p.path("x/m1.txt") + "," + z.p.path("y/m1.txt") + ")",
                       "zarkfile=" + z.p.path("twice.zrk"), "mode=adc", "show=error"})
                  .status,
              0);
    z.p.mkdir("out");
    z.p.write("out/m1.txt", fiotest::bytes("mine, not to be lost\n"));
    const auto r = z.restore("twice.zrk", "[]", "out");
    EXPECT_EQ(r.status, 86) << r.err;
    EXPECT_TRUE(z.p.read("out/m1.txt") == fiotest::bytes("mine, not to be lost\n"));
    EXPECT_TRUE(mentions(r, "Member not confirmed by what follows it, not written: " + z.p.path("out/m1.txt") + "\n"))
        << r.err;
    const std::vector<std::string> names = names_in(z.p.path("out"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("m1.txt.zark-")) << names[1];
    EXPECT_TRUE(z.p.read("out/" + names[1]) == z.p.read("x/m1.txt"));
}

// The physical records of a ZARKFILE: its variable records, or the lines
// of a printable one (cx7).
std::vector<Bytes> physical_records(const Bytes &file, bool printable)
{
    if (!printable) return e2e::zarkfile_records(file);
    std::vector<Bytes> out;
    auto from = file.begin();
    while (from != file.end()) {
        const auto end = std::find(from, file.end(), uint8_t{'\n'});
        out.emplace_back(from, end == file.end() ? end : end + 1);
        from = end == file.end() ? end : end + 1;
    }
    return out;
}

bool strict_prefix(const Bytes &part, const Bytes &whole)
{
    return part.size() < whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A member is confirmed only by what follows it: the member behind it read
// to its end (or the end of the ZARKFILE). Over every method and every way
// of naming the outputs (the member rules [], [m1.txt], [m?.txt], [*] into
// the working directory, which holds a file m1.txt of the user's, and one
// output named all.txt):
// - a ZARKFILE of m1.txt and m2.txt whose first record, m1.txt's header, is
//   written twice: the empty member it makes is followed by a member of the
//   same name, which the run refuses (86); the user's m1.txt stays as it
//   was and the empty output is kept beside it, named (with sections, aes:
//   the second header is refused, 11). Into one output the members go one
//   behind the other and the run ends with 0: nothing is lost;
// - two ZARKFILEs joined (of m1.txt, 2000 lines in blocks of 200, and of
//   m2.txt) with the second one's header moved in front of the first one's
//   last block: adc reads that block as the next member's first, in order,
//   and refuses the second part's first block behind it (63): m1.txt's 1800
//   lines are kept beside the user's file, named; so too with the header
//   and its first block moved there. cx8, cx7 and vr8 have no
//   block order: the run ends with 0, the moved block restored into
//   m2.txt (a limit the README names). Files in sections do not join;
// - unchanged, every member restores under its name.
TEST(MemberConfirmation, ARepeatedOrMovedHeaderLeavesTheUsersFileAsItWas)
{
    struct Method {
        const char *name;
        std::vector<std::string> args;
        bool printable;
        int repeated; // the exit status of each damage; -1: not tried
        int moved;
        int moved_with_block;
    };
    const std::vector<Method> methods = {
        {"adc", {}, false, 86, 63, 63},
        {"cx8", {"mode=cx8"}, false, 86, 0, -1},
        {"vr8", {"mode=vr8"}, false, 86, 0, -1},
        {"cx7", {"mode=cx7"}, true, 86, 0, -1},
        {"aes", {"mode=aes", "password=one secret"}, false, 11, -1, -1},
    };
    enum class Damage { None, Repeated, Moved, MovedWithBlock };
    const Bytes m1 = fiotest::bytes(lines("m1", 2000));
    const Bytes m2 = fiotest::bytes(lines("m2", 300));
    const Bytes both = fiotest::concat({m1, m2});
    const Bytes mine = fiotest::bytes("mine, not to be lost\n");
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        Program p;
        const e2e::InDirectory here(p.dir());
        p.mkdir("in");
        p.write("in/m1.txt", m1);
        p.write("in/m2.txt", m2);
        const auto compress = [&](const std::string &inputs, const std::string &zarkfile) {
            std::vector<std::string> args{"compress", "zarkin=" + inputs, "zarkfile=" + p.path(zarkfile),
                                          "maxrecords=200", "show=error"};
            args.insert(args.end(), m.args.begin(), m.args.end());
            const auto r = p.run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            return physical_records(p.read(zarkfile), m.printable);
        };
        const std::vector<Bytes> two = compress("(" + p.path("in/m1.txt") + "," + p.path("in/m2.txt") + ")", "two.zrk");
        ASSERT_GE(two.size(), 4u);
        std::vector<Bytes> repeated{two.front()};
        repeated.insert(repeated.end(), two.begin(), two.end());
        p.write("repeated.zrk", joined(repeated, 0, repeated.size()));
        if (m.moved >= 0) {
            const std::vector<Bytes> p1 = compress(p.path("in/m1.txt"), "p1.zrk");
            const std::vector<Bytes> p2 = compress(p.path("in/m2.txt"), "p2.zrk");
            ASSERT_GE(p1.size(), 3u);
            ASSERT_GE(p2.size(), 2u);
            std::vector<Bytes> moved(p1.begin(), p1.end() - 1);
            moved.push_back(p2.front());
            moved.push_back(p1.back());
            moved.insert(moved.end(), p2.begin() + 1, p2.end());
            p.write("moved.zrk", joined(moved, 0, moved.size()));
            // The header and the first block behind it moved together: that
            // block reads in order as a writer's first one; the break comes
            // with the moved block behind it.
            std::swap(moved[p1.size()], moved[p1.size() + 1]);
            p.write("moved2.zrk", joined(moved, 0, moved.size()));
        }

        const std::vector<std::string> every_rule{"[]", "[m1.txt]", "[m?.txt]", "[*]", "all.txt"};
        for (const Damage d : {Damage::None, Damage::Repeated, Damage::Moved, Damage::MovedWithBlock}) {
            const int status = d == Damage::None       ? 0
                               : d == Damage::Repeated ? m.repeated
                               : d == Damage::Moved    ? m.moved
                                                       : m.moved_with_block;
            if (status < 0) continue;
            const std::string zarkfile = d == Damage::None       ? "two.zrk"
                                         : d == Damage::Repeated ? "repeated.zrk"
                                         : d == Damage::Moved    ? "moved.zrk"
                                                                 : "moved2.zrk";
            // Every rule where the run fails; where it succeeds, a member
            // rule (read to the end, and passed over) and one output.
            std::vector<std::string> rules = every_rule;
            if (d == Damage::None || d == Damage::MovedWithBlock) rules = {"[]", "[m1.txt]"};
            else if (status == 0) rules = {"[]", "all.txt"};
            for (const std::string &rule : rules) {
                SCOPED_TRACE(zarkfile + " " + rule);
                for (const std::string &name : names_in(p.dir()))
                    if (name.starts_with("m1.txt") || name == "m2.txt" || name == "all.txt")
                        std::filesystem::remove(p.path(name));
                p.write("m1.txt", mine);
                std::vector<std::string> args{"decompress", "zarkfile=" + p.path(zarkfile), "zarkout=" + rule,
                                              "show=error"};
                if (m.args.size() > 1) args.push_back(m.args.back());
                const auto r = p.run(args);
                const bool by_member = rule != "all.txt";
                // Into one output, a repeated header makes an empty member
                // in front of the same one: the run ends with 0.
                const int want = d == Damage::Repeated && !by_member && status == 86 ? 0 : status;
                EXPECT_EQ(r.status, want) << r.err;
                std::vector<std::string> kept;
                for (const std::string &name : names_in(p.dir()))
                    if (name.starts_with("m1.txt.zark-")) kept.push_back(name);
                const bool held = want != 0 && by_member && (want == 86 || want == 63);
                EXPECT_EQ(mentions(r, "Member not confirmed by what follows it, not written: " + p.path("m1.txt") + "\n"),
                          held)
                    << r.err;
                if (want != 0 || !by_member) {
                    // A failed run, or one into another output: the user's
                    // file as it was.
                    EXPECT_TRUE(p.read("m1.txt") == mine);
                    EXPECT_FALSE(p.exists("m2.txt"));
                }
                if (want != 0) {
                    EXPECT_FALSE(p.exists("all.txt"));
                }
                EXPECT_EQ(kept.size(), held ? 1u : 0u);
                if (held && kept.size() == 1) {
                    const Bytes k = p.read(kept[0]);
                    EXPECT_TRUE(k == (d == Damage::Repeated ? Bytes{} : fiotest::bytes(lines("m1", 1800))));
                    EXPECT_TRUE(mentions(r, "What was read of that member is kept as " + p.path(kept[0]) + "\n"))
                        << r.err;
                }
                if (want != 0) continue;
                if (!by_member) {
                    EXPECT_TRUE(p.read("all.txt") == both);
                } else if (d == Damage::None) {
                    EXPECT_TRUE(p.read("m1.txt") == m1);
                    EXPECT_EQ(p.exists("m2.txt"), rule != "[m1.txt]");
                    if (rule != "[m1.txt]") {
                        EXPECT_TRUE(p.read("m2.txt") == m2);
                    }
                } else {
                    // Without a block order the moved block goes to the
                    // member behind the moved header.
                    EXPECT_TRUE(strict_prefix(p.read("m1.txt"), m1));
                    if (rule != "[m1.txt]") {
                        EXPECT_TRUE(fiotest::concat({p.read("m1.txt"), p.read("m2.txt")}) == both);
                    }
                }
            }
        }
    }
}

// A ZARKFILE cut inside its first member (three adc members of 4,000
// lines, the file cut at 60,000 bytes as `head -c 60000` cuts it): the
// member is kept beside its name as far as it was read, and the line that
// names the copy says so; it never calls it whole.
TEST(MemberConfirmation, AMemberKeptAsFarAsItWasReadIsNotCalledWhole)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.mkdir("in");
    p.mkdir("o");
    // Lines of random hexadecimal digits: a member compresses to far more
    // than the cut.
    std::mt19937 rng(51);
    std::vector<Bytes> text;
    for (const char *m : {"m1", "m2", "m3"}) {
        std::string s;
        for (int i = 0; i < 4000; ++i) {
            s += std::to_string(i) + ' ';
            for (int k = 0; k < 40; ++k) s += "0123456789abcdef"[rng() % 16];
            s += '\n';
        }
        text.push_back(fiotest::bytes(s));
        p.write("in/" + std::string(m) + ".txt", text.back());
    }
    auto r = p.run({"compress", "zarkin=(in/m1.txt,in/m2.txt,in/m3.txt)", "zarkfile=z.zrk", "mode=adc", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes whole = p.read("z.zrk");
    constexpr std::size_t kCut = 60000;
    // The cut lies inside the first member: the second one's header is
    // behind it.
    const std::vector<Bytes> records = e2e::zarkfile_records(whole);
    ASSERT_LT(first_with(records, "/m2.txt"), records.size());
    ASSERT_GT(joined(records, 0, first_with(records, "/m2.txt")).size(), kCut);
    p.write("cut.zrk", Bytes(whole.begin(), whole.begin() + kCut));

    r = p.run({"decompress", "zarkfile=cut.zrk", "zarkout=[]", "outpath=o"});
    EXPECT_EQ(r.status, 11) << r.err;
    EXPECT_TRUE(mentions(r, "Member not confirmed by what follows it, not written: o/m1.txt\n")) << r.err;
    EXPECT_FALSE(mentions(r, "whole")) << r.err;
    const std::string head = "What was read of that member is kept as ";
    const std::size_t at = r.err.find(head + "o/m1.txt.zark-");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t from = at + head.size();
    const std::string kept = r.err.substr(from, r.err.find('\n', from) - from);
    EXPECT_EQ(names_in(p.path("o")), std::vector<std::string>{kept.substr(2)});
    // Whole lines of the member, not all of them.
    const Bytes part = p.read(kept);
    EXPECT_TRUE(strict_prefix(part, text[0])) << part.size();
    EXPECT_TRUE(!part.empty() && part.back() == '\n');
}

TEST(OutputList, ANameOrPatternThatMatchedNoMemberIsNamed)
{
    Pair z({"mode=adc"});
    struct Case {
        std::string zarkfiles;
        std::string rule;
        int status;
        std::vector<std::string> written;
    };
    const std::vector<Case> cases = {
        {"x.zrk", "[m9.txt]", 31, {}},
        {"x.zrk", "[*.log]", 31, {}},
        {"(x.zrk,y.zrk)", "[n9*]", 31, {}},
        {"x.zrk", "[m2.txt]", 0, {"m2.txt"}},
        {"x.zrk", "[m?.txt]", 0, {"m1.txt", "m2.txt", "m3.txt"}},
        // Matched in the second ZARKFILE only.
        {"(x.zrk,y.zrk)", "[n2.txt]", 0, {"n2.txt"}},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zarkfiles + " " + c.rule);
        const std::string out = "out" + std::to_string(++run);
        z.p.mkdir(out);
        const e2e::InDirectory here(z.p.dir());
        const auto r = z.p.run({"decompress", "zarkfile=" + c.zarkfiles, "zarkout=" + c.rule,
                                "outpath=" + z.p.path(out), "show=error"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(names_in(z.p.path(out)), c.written);
        EXPECT_EQ(mentions(r, ">>> Not found: " + c.rule + "\n"), c.status != 0) << r.err;
    }
}

TEST(OutputNames, ANameWithABlankInFrontIsTakenAsWritten)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    const Bytes text = fiotest::bytes(lines("blank", 20));
    p.write("in.txt", text);
    p.mkdir(" d");
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    const std::vector<Case> cases = {
        {{"compress", "zarkin=in.txt", "zarkfile= out.zrk"}, " out.zrk"},
        {{"decompress", "zarkfile= out.zrk", "zarkout= out.txt"}, " out.txt"},
        {{"decompress", "zarkfile= out.zrk", "zarkout=[]", "outpath= d"}, " d/in.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.args;
        args.push_back("show=error");
        const auto r = p.run(args, "", p.path("stdout"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("stdout").empty());
        ASSERT_TRUE(p.exists(c.file));
    }
    EXPECT_TRUE(p.read(" out.txt") == text);
    EXPECT_TRUE(p.read(" d/in.txt") == text);
}

}  // namespace
