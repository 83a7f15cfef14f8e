// The lists of a run are expanded once, before it writes anything, and its
// file loops take those names: a file the run makes (its log, a ZARKFILE,
// an output, the temporary file of one) is never one of its inputs, and an
// element that finds nothing ends the run before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "zark_e2e.h"
#include "zrk_test_util.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

// The names below a directory (relative, '/' between parts), sorted.
std::vector<std::string> tree_of(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The base names a ZARKFILE's members store, in their order.
std::vector<std::string> members_of(const std::string &zarkfile)
{
    const zrktest::ReadResult r = zrktest::read_file(zarkfile);
    std::vector<std::string> names;
    for (const zrktest::Member &m : r.members) names.push_back(std::filesystem::path(m.header.name).filename());
    return names;
}

struct ListCase {
    const char *what;
    std::vector<std::string> dirs;    // made in the work directory first
    std::vector<std::string> files;   // then these (text lines)
    std::vector<std::string> args;    // the run, in the work directory
    int status;
    // Each ZARKFILE the run writes with the stored base names of its
    // members; with a failure, none is written and the tree stays as it
    // was.
    std::map<std::string, std::vector<std::string>> zarkfiles;
    const char *named = nullptr;      // what the final message names
};

TEST(ProgramLists, PatternsAndDirectoriesFindOnlyWhatWasThereBeforeTheRun)
{
    const ListCase cases[] = {
        {"a pattern that would find the log the run makes",
         {},
         {"a.txt", "b.txt"},
         {"compress", "zarkin=*.txt", "zarkfile=o.zrk", "log=l.txt"},
         0,
         {{"o.zrk", {"a.txt", "b.txt"}}}},
        {"... a pattern of .log files and its log zark.log",
         {},
         {"a.log", "b.log"},
         {"compress", "zarkin=*.log", "zarkfile=logs.zrk", "log=zark.log"},
         0,
         {{"logs.zrk", {"a.log", "b.log"}}}},
        {"a directory that holds the log the run makes",
         {"d"},
         {"d/a.txt"},
         {"compress", "zarkin=d", "zarkfile=o.zrk", "log=d/run.log"},
         0,
         {{"o.zrk", {"a.txt"}}}},
        {"a pattern of ZARKFILEs that would find the log the run makes",
         {},
         {},
         {"decompress", "zarkfile=*.zrk", "zarkout=o.txt", "log=z.zrk"},
         0,
         {}},
        {"a directory that holds the first ZARKFILE the run writes",
         {"sub"},
         {"a.txt", "sub/q.txt"},
         {"compress", "zarkin=(a.txt,sub/*)", "zarkfile=(sub/x.zrk,y.zrk)"},
         0,
         {{"sub/x.zrk", {"a.txt"}}, {"y.zrk", {"q.txt"}}}},
        {"... empty before the run",
         {"sub"},
         {"a.txt"},
         {"compress", "zarkin=(a.txt,sub/*)", "zarkfile=(sub/x.zrk,y.zrk)"},
         31,
         {},
         "sub/*"},
        {"a pattern that matches only what the run writes",
         {},
         {"a.txt"},
         {"compress", "zarkin=(a.txt,*.zrk)", "zarkfile=(x.zrk,y.zrk)"},
         31,
         {},
         "*.zrk"},
        {"a pattern that matches nothing, after one that does",
         {},
         {"a.txt"},
         {"compress", "zarkin=(a.txt,missing*.txt)", "zarkfile=x.zrk"},
         31,
         {},
         "missing*.txt"},
        {"... every input into one ZARKFILE each",
         {},
         {"a.txt", "b.txt"},
         {"compress", "zarkin=(a.txt,b.txt,none*)", "zarkfile=[.txt=.zrk]"},
         31,
         {},
         "none*"},
        {"a pattern of dot names beside the ZARKFILE being made",
         {"w", "w/sub"},
         {"w/a.txt", "w/sub/.h.txt"},
         {"compress", "zarkin=(w/a.txt,w/sub/.*)", "zarkfile=w/sub/x.zrk"},
         0,
         // .* finds .h.txt, and sub/.. the work directory w again (a.txt):
         // never the ZARKFILE's temporary file, .x.zrk.zark-...
         {{"w/sub/x.zrk", {"a.txt", ".h.txt", "a.txt"}}}},
    };
    // The decompression case reads a ZARKFILE that exists before the run.
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        p.mkdir("w0");
        const std::string work = p.path("w0");
        for (const std::string &d : c.dirs) ASSERT_EQ(::mkdir((work + "/" + d).c_str(), 0755), 0) << d;
        for (const std::string &f : c.files) fiotest::write_file(work + "/" + f, e2e::text_lines(20, 3));
        if (c.args[0] == "decompress") {
            const e2e::InDirectory here(work);
            fiotest::write_file(work + "/m.txt", e2e::text_lines(20, 4));
            ASSERT_EQ(p.run({"compress", "zarkin=m.txt", "zarkfile=a.zrk", "show=none"}).status, 0);
            std::filesystem::remove(work + "/m.txt");
        }
        const std::vector<std::string> before = tree_of(work);
        e2e::Result r;
        {
            const e2e::InDirectory here(work);
            r = p.run(c.args);
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            // Nothing written: the tree as it was.
            EXPECT_EQ(tree_of(work), before);
            EXPECT_TRUE(e2e::mentions(r, std::string(">>> Not found: ") + c.named)) << r.err;
            continue;
        }
        for (const auto &[zarkfile, members] : c.zarkfiles)
            EXPECT_EQ(members_of(work + "/" + zarkfile), members) << zarkfile;
        if (c.args[0] == "decompress") {
            EXPECT_TRUE(fiotest::read_file(work + "/o.txt") == e2e::text_lines(20, 4));
        }
        // No temporary file is left, and only what the run wrote is new.
        for (const std::string &name : tree_of(work)) EXPECT_EQ(name.find(".zark-"), std::string::npos) << name;
    }
}

}  // namespace
