// The README stays true: its "Using zark" examples are read out of
// README.md itself and run in order, each checked for its exit status and
// its result; its keyword table is checked against the program's own
// keyword table (every keyword, the shortest form that selects it, the
// words of its value table), and its record-format table names every
// record format with its shortest form. The README is found beside this file's source (its path
// as the compiler was given it, absolute under CMake).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "utility/zkupmod_internal.h"
#include "zark_e2e.h"
#include "zark_install.h"
#include "zkupmod.h"

namespace {

using fiotest::Bytes;

std::string readme_text()
{
    const std::filesystem::path here(__FILE__);
    const std::filesystem::path readme = here.parent_path().parent_path().parent_path() / "README.md";
    const Bytes b = fiotest::read_file(readme.string());
    return std::string(b.begin(), b.end());
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines of a section: from its heading ("## name") to the next
// heading of that level or above.
std::vector<std::string> section(const std::string &heading)
{
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &line : lines_of(readme_text())) {
        if (line == heading) {
            in = true;
            continue;
        }
        if (in && line.rfind("## ", 0) == 0) break;
        if (in) out.push_back(line);
    }
    return out;
}

std::string trim(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

// ---- the examples ------------------------------------------------------------------

// The example commands of "Using zark": its indented lines that run zark
// or make a directory, comments (" # ...") dropped.
std::vector<std::string> examples()
{
    std::vector<std::string> out;
    for (const std::string &line : section("## Using zark")) {
        if (line.rfind("    ", 0) != 0) continue;
        std::string cmd = line.substr(4);
        if (const std::size_t hash = cmd.find(" # "); hash != std::string::npos) cmd = cmd.substr(0, hash);
        cmd = trim(cmd);
        if (cmd.rfind("zark", 0) == 0 || cmd.rfind("mkdir ", 0) == 0) out.push_back(cmd);
    }
    return out;
}

struct Scratch {
    std::string dir;
    Bytes file(const std::string &name) const { return fiotest::read_file(dir + "/" + name); }
    bool exists(const std::string &name) const
    {
        struct stat st {};
        return ::stat((dir + "/" + name).c_str(), &st) == 0;
    }
};

// Runs a line with /bin/sh in dir, zark found on PATH as the README says
// (the build tree's bin, ZARK_PATH the build tree). Its exit status.
int run_line(const std::string &dir, const std::string &line)
{
    const std::string script = dir + "/.example.sh";
    const std::string text = "cd '" + dir + "' || exit 120\n" + line + "\n";
    fiotest::write_file(script, Bytes(text.begin(), text.end()));
    const std::string install = ztest::build_install();
    const std::string cmd = "PATH='" + install + "/bin':\"$PATH\" ZARK_PATH='" + install + "' /bin/sh '" + script +
                            "' 2>>'" + dir + "/.stderr'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool printable(const Bytes &b)
{
    for (const uint8_t c : b)
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    return !b.empty();
}

struct Expectation {
    int status;
    std::function<void(const Scratch &)> check;
};

// What each example gives: its exit status and its result.
std::map<std::string, Expectation> expectations()
{
    const auto same = [](const char *a, const char *b) {
        return [a, b](const Scratch &s) {
            ASSERT_TRUE(s.exists(b)) << b;
            EXPECT_TRUE(s.file(a) == s.file(b)) << a << " and " << b << " differ";
        };
    };
    const auto made = [](std::vector<const char *> names) {
        return [names](const Scratch &s) {
            for (const char *n : names) EXPECT_TRUE(s.exists(n)) << n;
        };
    };
    const auto logs_back = [](const Scratch &s) {
        for (const char *n : {"one.log", "two.log"})
            EXPECT_TRUE(s.file(std::string("restored/") + n) == s.file(std::string("logs/") + n)) << n;
    };
    return {
        {"zark compress zarkin=a.txt zarkfile=a.zrk", {0, made({"a.zrk"})}},
        {"zark decompress zarkfile=a.zrk zarkout=a2.txt", {0, same("a.txt", "a2.txt")}},
        {"zark compress zarkin=lib.so zarkfile=lib.zrk inrecformat=undefined", {0, made({"lib.zrk"})}},
        {"zark decompress zarkfile=lib.zrk zarkout=lib2.so", {0, same("lib.so", "lib2.so")}},
        {"zark compress zarkin=a.txt,b.txt zarkfile=[.txt=.zrk]", {0, made({"a.zrk", "b.zrk"})}},
        {"zark compress zarkin=a.dat zarkfile=s.zrk inrecformat=undefined mode=aes password=secret",
         {0, made({"s.zrk"})}},
        {"zark decompress zarkfile=s.zrk zarkout=a2.dat password=secret", {0, same("a.dat", "a2.dat")}},
        {"zark compress zarkin='logs/*.log' zarkfile=logs.zrk", {0, made({"logs.zrk"})}},
        {"mkdir -p restored", {0, made({"restored"})}},
        {"zark decompress zarkfile=logs.zrk zarkout=[] outpath=restored", {0, logs_back}},
        {"zark decompress zarkfile=logs.zrk zarkout='[*.log]' outpath=restored", {0, logs_back}},
        {"zark compress zarkin='(a.txt,b.txt)' zarkfile=ab.zrk", {0, made({"ab.zrk"})}},
        {"zark decompress zarkfile=ab.zrk zarkout=[] outpath=restored",
         {0,
          [](const Scratch &s) {
              for (const char *n : {"a.txt", "b.txt"})
                  EXPECT_TRUE(s.file(std::string("restored/") + n) == s.file(n)) << n;
          }}},
        {"zark compress zarkin=a.txt zarkfile=a7.zrk mode=cx7",
         {0, [](const Scratch &s) { EXPECT_TRUE(printable(s.file("a7.zrk"))); }}},
        {"zark compress zarkin=a.txt zarkfile=an.zrk ndc", {0, made({"an.zrk"})}},
        {"zark < a.txt > a3.zrk", {0, [](const Scratch &s) { EXPECT_FALSE(s.file("a3.zrk").empty()); }}},
        {"zark decompress < a3.zrk > a3.txt", {0, same("a.txt", "a3.txt")}},
    };
}

TEST(Readme, TheUsingZarkExamplesRunInOrder)
{
    const std::vector<std::string> lines = examples();
    ASSERT_FALSE(lines.empty()) << "no examples under \"## Using zark\"";
    std::map<std::string, Expectation> want = expectations();
    // Every example is checked here, and every check is an example.
    std::set<std::string> seen;
    for (const std::string &line : lines) {
        EXPECT_TRUE(want.count(line) == 1) << "an example without a check in this test: " << line;
        seen.insert(line);
    }
    for (const auto &[line, e] : want) EXPECT_TRUE(seen.count(line) == 1) << "not in the README any more: " << line;

    fiotest::TempDir dir;
    const Scratch s{dir.path()};
    fiotest::write_file(s.dir + "/a.txt", e2e::text_lines(3000, 33));
    fiotest::write_file(s.dir + "/b.txt", e2e::text_lines(500, 34));
    fiotest::write_file(s.dir + "/lib.so", e2e::binary_bytes(70000, 35));
    fiotest::write_file(s.dir + "/a.dat", e2e::binary_bytes(20000, 36));
    ::mkdir((s.dir + "/logs").c_str(), 0755);
    fiotest::write_file(s.dir + "/logs/one.log", e2e::text_lines(200, 37));
    fiotest::write_file(s.dir + "/logs/two.log", e2e::text_lines(300, 38));
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        const auto it = want.find(line);
        const int status = run_line(s.dir, line);
        const Bytes err = s.file(".stderr");
        EXPECT_EQ(status, it != want.end() ? it->second.status : 0) << std::string(err.begin(), err.end());
        if (it != want.end()) it->second.check(s);
        std::remove((s.dir + "/.stderr").c_str());
    }
}

// ---- the keyword table -------------------------------------------------------------

// The shortest beginning of row i's name that selects row i of table (a
// lookup takes the first row it matches).
std::string shortest(const KeywordRow *table, int i)
{
    const std::string name = table[i].name;
    for (std::size_t len = static_cast<std::size_t>(std::max(table[i].minimum, 1)); len <= name.size(); ++len) {
        const std::string token = name.substr(0, len);
        if (zark::util::lookup(table, token.c_str()) == &table[i]) return token;
    }
    return "";
}

// `word` (`short`) pairs of a table cell.
std::map<std::string, std::string> pairs(const std::string &cell)
{
    std::map<std::string, std::string> out;
    for (std::size_t at = cell.find('`'); at != std::string::npos;) {
        const std::size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        const std::string word = cell.substr(at + 1, end - at - 1);
        if (cell.compare(end + 1, 3, " (`") == 0) {
            const std::size_t close = cell.find("`)", end + 4);
            if (close != std::string::npos) {
                out[word] = cell.substr(end + 4, close - end - 4);
                at = cell.find('`', close + 2);
                continue;
            }
        }
        at = cell.find('`', end + 1);
    }
    return out;
}

std::vector<std::string> cells(const std::string &row)
{
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur.push_back(row[i]);
        }
    }
    return out;
}

std::vector<std::vector<std::string>> table_rows(const std::string &heading)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string &line : section(heading)) {
        if (line.rfind("| ", 0) != 0 || line.rfind("|---", 0) == 0) continue;
        rows.push_back(cells(line));
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the column heads
    return rows;
}

TEST(Readme, KeywordTableHoldsEveryKeywordItsShortestFormAndItsValues)
{
    const auto rows = table_rows("## Keywords and values");
    ASSERT_FALSE(rows.empty());
    std::map<std::string, std::string> listed;                  // keyword -> shortest form
    std::map<std::string, std::map<std::string, std::string>> values;  // keyword -> its value words
    std::map<std::string, std::string> value_text;
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 3u) << row[0];
        for (const auto &[word, abbr] : pairs(row[0])) {
            EXPECT_EQ(listed.count(word), 0u) << word << " is listed twice";
            listed[word] = abbr;
            values[word] = pairs(row[1]);
            value_text[word] = row[1];
        }
    }
    std::set<std::string> known;
    for (int i = 1; i <= ZK_KEYWORDS; ++i) {
        const KeywordRow &k = kwtable[i];
        known.insert(k.name);
        SCOPED_TRACE(k.name);
        ASSERT_EQ(listed.count(k.name), 1u) << "not in the README's keyword table";
        EXPECT_EQ(listed[k.name], shortest(kwtable, i));
        if (k.table == t_orf) {
            // The record formats have a table of their own (below).
            EXPECT_NE(value_text[k.name].find("record format"), std::string::npos);
        } else if (k.table != nullptr) {
            // Every word of its value table, with its own shortest form.
            for (int v = 1; v <= k.table[0].minimum; ++v) {
                ASSERT_EQ(values[k.name].count(k.table[v].name), 1u) << "value " << k.table[v].name;
                EXPECT_EQ(values[k.name][k.table[v].name], shortest(k.table, v)) << k.table[v].name;
            }
        }
        if (k.slot == ZK_SLOT_MODE && k.value == 0xFFFF) {
            // mode= takes the method keywords, listed on their own line.
            for (int m = 1; m <= ZK_KEYWORDS; ++m) {
                if (kwtable[m].slot == ZK_SLOT_MODE && kwtable[m].value != 0xFFFF) {
                    EXPECT_EQ(listed.count(kwtable[m].name), 1u) << kwtable[m].name;
                }
            }
        }
    }
    for (const auto &[word, abbr] : listed) EXPECT_EQ(known.count(word), 1u) << word << " is no keyword";
}

TEST(Readme, RecordFormatTableNamesEveryFormat)
{
    const auto rows = table_rows("## Record formats");
    ASSERT_FALSE(rows.empty());
    std::map<std::string, std::string> named;
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_FALSE(row[1].empty()) << row[0];
        for (const auto &[word, abbr] : pairs(row[0])) named[word] = abbr;
    }
    // Every format word, with the shortest form that selects it.
    std::map<std::string, std::string> formats;
    for (int i = 1; i <= ZK_T_ORF_ROWS; ++i) formats[t_orf[i].name] = shortest(t_orf, i);
    EXPECT_EQ(named, formats);
}

}  // namespace
