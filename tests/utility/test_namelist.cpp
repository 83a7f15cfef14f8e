// File lists and output names: the expansion of an input element, the
// same-file test, [old=new] and the kinds of output elements.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fio_test_util.h"
#include "zark_e2e.h"
#include "zarkup.h"

namespace {

using fiotest::TempDir;

class NameList {
public:
    NameList() = default;
    ~NameList()
    {
        if (list_.gl_pathv != nullptr) globfree(&list_);
    }
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;

    int build(const std::string &pattern) { return build_namelist(&list_, pattern.c_str()); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < list_.gl_pathc; ++i) v.emplace_back(list_.gl_pathv[i]);
        return v;
    }

private:
    glob_t list_{};
};

void touch(const std::string &path) { fiotest::write_file(path, fiotest::bytes("x\n")); }

using e2e::InDirectory;

TEST(BuildNamelist, WildcardsAndDirectoriesToEveryDepth)
{
    TempDir t;
    const std::string d = t.path();
    ::mkdir((d + "/sub").c_str(), 0755);
    ::mkdir((d + "/sub/deeper").c_str(), 0755);
    touch(d + "/a.txt");
    touch(d + "/b.txt");
    touch(d + "/c.dat");
    touch(d + "/sub/s.txt");
    touch(d + "/sub/.hidden");
    touch(d + "/sub/deeper/x");

    NameList l;
    ASSERT_EQ(l.build(d + "/*.txt"), 0);
    EXPECT_EQ(l.names(), (std::vector<std::string>{d + "/a.txt", d + "/b.txt"}));

    // A directory: every file below it, the directories marked with '/'
    // and searched in turn; names beginning with '.' are not matched.
    ASSERT_EQ(l.build(d + "/sub"), 0);
    EXPECT_EQ(l.names(), (std::vector<std::string>{d + "/sub/", d + "/sub/deeper/", d + "/sub/s.txt",
                                                   d + "/sub/deeper/x"}));

    // Nothing matches: no names, no failure.
    ASSERT_EQ(l.build(d + "/*.none"), 0);
    EXPECT_TRUE(l.names().empty());
    ASSERT_EQ(l.build(""), 0);
    EXPECT_TRUE(l.names().empty());
}

TEST(BuildNamelist, RelativePatternsFromTheWorkingDirectory)
{
    TempDir t;
    const std::string d = t.path();
    ::mkdir((d + "/w").c_str(), 0755);
    touch(d + "/up.txt");
    touch(d + "/w/here.txt");
    const InDirectory in(d + "/w");
    char real[4096];
    ASSERT_NE(::realpath(d.c_str(), real), nullptr);
    const std::string r(real);

    NameList l;
    ASSERT_EQ(l.build("here.txt"), 0);
    EXPECT_EQ(l.names(), (std::vector<std::string>{r + "/w/here.txt"}));
    ASSERT_EQ(l.build("../up.txt"), 0);
    EXPECT_EQ(l.names(), (std::vector<std::string>{r + "/up.txt"}));
}

TEST(BuildNamelist, SymbolicLinkCycleEnds)
{
    TempDir t;
    const std::string d = t.path();
    ::mkdir((d + "/top").c_str(), 0755);
    ::mkdir((d + "/top/in").c_str(), 0755);
    touch(d + "/top/in/f");
    ASSERT_EQ(::symlink("..", (d + "/top/in/back").c_str()), 0);
    ASSERT_EQ(::symlink(".", (d + "/top/self").c_str()), 0);

    NameList l;
    ASSERT_EQ(l.build(d + "/top"), 0);
    const auto names = l.names();
    // Each directory is searched once: the file is listed once, the links
    // once each (they lead to directories already searched).
    EXPECT_EQ(std::count(names.begin(), names.end(), d + "/top/in/f"), 1);
    EXPECT_LT(names.size(), 10u);
}

TEST(BuildNamelist, DirectoryNamesWithWildcardCharacters)
{
    TempDir t;
    const std::string d = t.path();
    ::mkdir((d + "/[x]").c_str(), 0755);
    ::mkdir((d + "/x").c_str(), 0755);
    touch(d + "/[x]/inside");
    touch(d + "/x/other");
    NameList l;
    ASSERT_EQ(l.build(d + "/\\[x\\]"), 0);
    // The directory is searched by its own name, not as the pattern [x].
    EXPECT_EQ(l.names(), (std::vector<std::string>{d + "/[x]/", d + "/[x]/inside"}));
}

TEST(BuildNamelist, PathLimit)
{
    NameList l;
    EXPECT_EQ(l.build("/" + std::string(255, 'a')), ZK_RC_NAMELIST);
    EXPECT_EQ(l.build("/" + std::string(254, 'a')), 0);
    EXPECT_TRUE(l.names().empty());
}

// The names of a pattern as the C library's glob (GLOB_MARK) gives them,
// every directory found then searched as glob gives its name, escaped,
// followed by '*' (each directory once): the list the expansion is to give.
std::vector<std::string> by_glob(const std::string &pattern)
{
    const auto escaped = [](const std::string &name) {
        std::string out;
        for (const char c : name) {
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out;
    };
    glob_t g{};
    std::vector<std::string> names;
    if (::glob(pattern.c_str(), GLOB_MARK, nullptr, &g) == 0) {
        std::set<std::pair<dev_t, ino_t>> searched;
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            const std::string name(g.gl_pathv[i]);
            struct stat st {};
            if (!name.ends_with('/') || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                !searched.insert({st.st_dev, st.st_ino}).second)
                continue;
            (void)::glob((escaped(name) + "*").c_str(), GLOB_MARK | GLOB_APPEND, nullptr, &g);
        }
        for (std::size_t i = 0; i < g.gl_pathc; ++i) names.emplace_back(g.gl_pathv[i]);
    }
    if (g.gl_pathv != nullptr) globfree(&g);
    return names;
}

// The expansion gives what the C library's glob gives, name for name and in
// its order, over a tree of files, directories, hidden names, names holding
// wildcard characters and backslashes, links to directories, to files and
// to nothing, and a link cycle: for a table of patterns and a seeded set of
// patterns made from the tree's own names with characters replaced by
// wildcards, bracket expressions and escapes.
TEST(BuildNamelist, AsTheCLibraryExpandsThem)
{
    TempDir t;
    // Three directories above the tree: a pattern whose components match
    // ".." up to three times stays inside the scratch directory.
    for (const char *up : {"/u", "/u/v", "/u/v/w"}) ASSERT_EQ(::mkdir((t.path() + up).c_str(), 0755), 0);
    const std::string d = t.path() + "/u/v/w/top";
    const std::vector<std::string> dirs = {"", "/a", "/a/b", "/a/.h", "/c d", "/[x]", "/q?", "/s*t", "/e\\f", "/a/b/z"};
    const std::vector<std::string> files = {"/f.log", "/g.log", "/G.LOG", "/.dot", "/a/x.log", "/a/b/y.txt",
                                            "/a/.h/in", "/c d/sp ace", "/[x]/in", "/x", "/q?/w", "/s*t/v",
                                            "/e\\f/k", "/a/b/z/deep.log", "/-", "/a/b/z/.z"};
    for (const std::string &dir : dirs) ASSERT_EQ(::mkdir((d + dir).c_str(), 0755), 0) << dir;
    for (const std::string &file : files) touch(d + file);
    ASSERT_EQ(::symlink("a/b", (d + "/ln").c_str()), 0);
    ASSERT_EQ(::symlink("f.log", (d + "/lf").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (d + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("../..", (d + "/a/b/up").c_str()), 0);

    std::vector<std::string> patterns = {
        "", "/", "/*", "/*.log", "/?.log", "/[fg].log", "/[!f].log", "/[^f]*", "/*/*.log", "/*/*/*",
        "/a", "/a/", "/a//b", "/*/", "/x/", "/f.log/", "/*//y.txt", "/\\[x\\]", "/[x]", "/\\[x\\]/*",
        "/q\\?", "/q?", "/s\\*t", "/s*t", "/e\\\\f", "/e*", "/c d", "/c*/*", "/.*", "/a/.*", "/a/.h",
        "/*/.h/*", "/ln", "/ln/", "/lf", "/dangling", "/dang*", "/missing", "/missing/*", "/*/missing",
        "/a/b/../x.log", "/a/./b", "/[", "/x[", "/]", "/[]]", "/a/b/z/*", "/**", "/*.LOG", "/-",
    };
    // Seeded: a name of the tree with some characters replaced.
    std::vector<std::string> all = dirs;
    all.insert(all.end(), files.begin(), files.end());
    std::mt19937 rng(0x6e616d65u);
    const std::string swaps[] = {"*", "?", "[a-z]", "[!x]", "\\", "*/", "/*", "\\/",
                                 ".*", "/", "[", "]", "\\\\", "..", "/.", "[.]"};
    for (int k = 0; k < 400; ++k) {
        std::string p = all[rng() % all.size()];
        if (p.empty()) p = "/";
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = 1 + rng() % p.size();
            const std::string &with = swaps[rng() % std::size(swaps)];
            if (at < p.size() && rng() % 2 == 0) p.replace(at, 1, with);
            else p.insert(std::min(at, p.size()), with);
        }
        std::size_t ups = 0;
        for (std::size_t at = 0; at != std::string::npos; at = p.find('/', at + 1))
            ups += ::fnmatch(p.substr(at + 1, p.find('/', at + 1) - at - 1).c_str(), "..", FNM_PERIOD) == 0;
        if (ups <= 3) patterns.push_back(p);
    }

    NameList l;
    for (const std::string &p : patterns) {
        SCOPED_TRACE(p);
        ASSERT_EQ(l.build(d + p), 0);
        EXPECT_EQ(l.names(), by_glob(d + p));
    }
}

TEST(SameName, ResolvedPathsAndLinks)
{
    TempDir t;
    const std::string d = t.path();
    touch(d + "/f");
    touch(d + "/g");
    ASSERT_EQ(::symlink("f", (d + "/soft").c_str()), 0);
    ASSERT_EQ(::link((d + "/f").c_str(), (d + "/hard").c_str()), 0);
    EXPECT_EQ(same_name((d + "/f").c_str(), (d + "/./f").c_str()), 1);
    EXPECT_EQ(same_name((d + "/f").c_str(), (d + "/soft").c_str()), 1);
    EXPECT_EQ(same_name((d + "/f").c_str(), (d + "/hard").c_str()), 1);
    EXPECT_EQ(same_name((d + "/f").c_str(), (d + "/g").c_str()), 0);
    EXPECT_EQ(same_name((d + "/f").c_str(), (d + "/missing").c_str()), 0);
    EXPECT_EQ(same_name((d + "/missing").c_str(), (d + "/missing").c_str()), 0);
}

TEST(DoSubst, Table)
{
    struct Case {
        std::string path, old_text, new_text;
        int rc;
        std::string out;
    };
    const std::string long_dir = "/" + std::string(249, 'd');  // 250 characters
    const std::vector<Case> cases = {
        {"/d/r.txt", ".txt", ".zrk", 0, "/d/r.zrk"},
        {"/d/r.txt", ".doc", ".zrk", ZK_RC_NO_OLD_TEXT, ""},
        // Only the file name part is searched.
        {"/d.txt/r", ".txt", ".zrk", ZK_RC_NO_OLD_TEXT, ""},
        {"r.txt.txt", ".txt", "", 0, "r.txt"},
        // An empty old text matches at the last '/'.
        {"/d/r", "", "X", 0, "/dX/r"},
        {"r", "", "X", 0, "Xr"},
        {long_dir + "/a.b", ".b", ".cc", 0, long_dir + "/a.cc"},
        {long_dir + "/a.b", ".b", ".ccc", ZK_RC_NAME, ""},
        {"/" + std::string(255, 'p'), "p", "q", ZK_RC_NAME, ""},
    };
    for (const Case &c : cases) {
        char out[ZK_NAME_MAX + 1] = "unchanged";
        EXPECT_EQ(do_subst(c.path.c_str(), out, c.old_text.c_str(), c.new_text.c_str()), c.rc) << c.path;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(out), c.out) << c.path;
        }
    }
}

TEST(ParseOutspec, Table)
{
    struct Case {
        std::string element;
        int kind;
        std::string part1, part2;
    };
    const std::vector<Case> cases = {
        {"out.zrk", ZK_OUT_NAME, "", ""},
        {"/a/b.zrk", ZK_OUT_NAME, "", ""},
        {"[.txt=.zrk]", ZK_OUT_SUBST, ".txt", ".zrk"},
        {"[a=b=c]", ZK_OUT_SUBST, "a", "b=c"},
        {"[name.c]", ZK_OUT_MEMBER, "name.c", ""},
        {"[*.c]", ZK_OUT_PATTERN, "*.c", ""},
        {"[a?]", ZK_OUT_PATTERN, "a?", ""},
        {"[]", ZK_OUT_BASENAME, "", ""},
        {"[*]", ZK_OUT_STORED, "", ""},
        {"\"[*.c]\"", ZK_OUT_PATTERN, "*.c", ""},
        {"\"[]\"", ZK_OUT_BASENAME, "", ""},
        {"\"plain\"", ZK_OUT_NAME, "", ""},
        {"\"[*.c]", ZK_OUT_BAD, "", ""},
        {"\"", ZK_OUT_BAD, "", ""},
        {"[a/b]", ZK_OUT_BAD, "", ""},
        {"[abc", ZK_OUT_BAD, "", ""},
        {"[", ZK_OUT_BAD, "", ""},
        {"[" + std::string(255, 'x') + "]", ZK_OUT_MEMBER, std::string(255, 'x'), ""},
        {"[" + std::string(256, 'x') + "]", ZK_OUT_BAD, "", ""},
    };
    for (const Case &c : cases) {
        char p1[ZK_OUT_PART];
        char p2[ZK_OUT_PART];
        EXPECT_EQ(parse_outspec(c.element.c_str(), p1, p2), c.kind) << c.element;
        if (c.kind != ZK_OUT_BAD && c.kind != ZK_OUT_NAME) {
            EXPECT_EQ(std::string(p1), c.part1) << c.element;
            EXPECT_EQ(std::string(p2), c.part2) << c.element;
        }
    }
}

}  // namespace
