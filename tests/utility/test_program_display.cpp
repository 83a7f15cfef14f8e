// What a run with show=all tells a person, line by line, against the texts
// of the shipped message catalogue: the title, the settings, the
// attributes of every file, the statistics and the elapsed time, for a
// compression and for the decompression of its ZARKFILE.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "zark_e2e.h"

namespace {

using zark::msg::Arg;

constexpr char kAny = '\x01';  // in an expected line: any characters

// Lines a run should print, from the texts of the installed catalogue.
class Expected {
public:
    explicit Expected(const fiotest::Bytes &catalogue) : file_(catalogue) {}

    void blank() { lines_.emplace_back(); }

    void msg(int n, std::initializer_list<Arg> args = {})
    {
        std::vector<char> out(1024);
        const std::string t = text(n);
        if (args.size() == 0) add(t);
        else {
            EXPECT_TRUE(zark::msg::format(out, t, std::span(args.begin(), args.size()))) << n;
            add(out.data());
        }
    }

    // A message whose arguments the test does not know (dates, sizes).
    void wild(int n)
    {
        std::string t = text(n);
        std::string w;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '%') {
                w.push_back(t[i]);
                continue;
            }
            if (t[i + 1] == '%') {
                w.push_back('%');
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < t.size() && std::strchr("diuxXocs", t[j]) == nullptr) ++j;
            w.push_back(kAny);
            i = j;
        }
        add(w);
    }

    const std::vector<std::string> &lines() const { return lines_; }

private:
    std::string text(int n) const
    {
        const char *p = reinterpret_cast<const char *>(file_.data()) + n * 80;
        return std::string(p, strnlen(p, 80));
    }
    void add(const std::string &t)
    {
        std::string_view v(t);
        EXPECT_TRUE(v.ends_with('\n')) << t;
        if (v.ends_with('\n')) v.remove_suffix(1);
        lines_.emplace_back(v);
    }

    const fiotest::Bytes &file_;
    std::vector<std::string> lines_;
};

// Whether line matches pattern, where kAny stands for any characters.
bool matches(std::string_view line, std::string_view pattern)
{
    const std::size_t star = pattern.find(kAny);
    if (star == std::string_view::npos) return line == pattern;
    if (!line.starts_with(pattern.substr(0, star))) return false;
    const std::string_view rest = pattern.substr(star + 1);
    for (std::size_t from = star; from <= line.size(); ++from)
        if (matches(line.substr(from), rest)) return true;
    return false;
}

void expect_lines(const std::string &err, const Expected &e)
{
    std::vector<std::string> got;
    std::size_t from = 0;
    for (std::size_t nl = err.find('\n'); nl != std::string::npos; nl = err.find('\n', from)) {
        got.push_back(err.substr(from, nl - from));
        from = nl + 1;
    }
    EXPECT_EQ(from, err.size()) << "the output ends without a line feed";
    const auto &want = e.lines();
    const std::size_t n = std::max(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string g = i < got.size() ? got[i] : "<none>";
        std::string w = i < want.size() ? want[i] : "<none>";
        if (!matches(g, w)) {
            std::replace(w.begin(), w.end(), kAny, '*');
            ADD_FAILURE() << "line " << i + 1 << ": got [" << g << "], want [" << w << "]\n" << err;
            return;
        }
    }
}

std::string grouped(long long v)
{
    char t[40];
    std::snprintf(t, sizeof t, "%lld", v);
    format_num(t);
    return t;
}

TEST(ShowAll, CompressionAndDecompressionAgainstTheCatalogue)
{
    e2e::Program p;
    const std::string text = "first line\nsecond\n\nfourth line of the file\n";
    p.write("in", fiotest::bytes(text));
    char real[PATH_MAX];
    ASSERT_NE(::realpath(p.path("in").c_str(), real), nullptr);
    const fiotest::Bytes catalogue = p.installation().get("zark_msg.dat");

    const auto c =
        p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=cx8", "show=all"});
    ASSERT_EQ(c.status, 0) << c.err;
    Expected e(catalogue);
    // Title.
    e.blank();
    e.wild(126);
    e.msg(127);
    e.wild(327);
    // Settings.
    e.blank();
    e.msg(107);
    e.msg(117);
    e.msg(107);
    e.msg(166, {"cx8"});
    e.msg(134, {"65,536"});
    e.msg(133, {"255"});
    e.msg(162, {"ASCII"});
    e.msg(253, {"all"});
    // The input file, then its statistics.
    e.blank();
    e.msg(130, {real});
    e.msg(151, {"inrecformat ."});
    e.blank();
    e.msg(122, {"4"});
    e.msg(123, {grouped(static_cast<long long>(text.size()) - 4).c_str()});
    // The ZARKFILE and its statistics.
    e.blank();
    e.msg(129, {p.path("z").c_str()});
    e.msg(149, {"recformat ..."});
    e.msg(222, {"32,760"});
    e.blank();
    e.wild(120);
    e.wild(121);
    e.blank();
    e.wild(124);
    e.wild(125);
    expect_lines(c.err, e);

    const auto d = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=all"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(p.read("out") == p.read("in"));
    Expected f(catalogue);
    f.blank();
    f.wild(126);
    f.msg(127);
    f.wild(327);
    f.blank();
    f.msg(108);
    f.msg(116);
    f.msg(108);
    // The member: its source file as the file header records it.
    f.blank();
    f.msg(130, {real});
    f.msg(151, {"inrecformat ."});
    f.blank();
    f.msg(166, {"cx8"});
    f.msg(162, {"ASCII"});
    f.msg(171);
    // The output file and its statistics.
    f.blank();
    f.msg(131, {p.path("out").c_str()});
    f.msg(151, {"outrecformat "});
    f.blank();
    f.msg(122, {"4"});
    f.msg(123, {grouped(static_cast<long long>(text.size()) - 4).c_str()});
    // The ZARKFILE.
    f.blank();
    f.msg(129, {p.path("z").c_str()});
    f.wild(149);
    f.wild(222);
    f.blank();
    f.wild(120);
    f.wild(121);
    f.blank();
    f.wild(125);
    expect_lines(d.err, f);
}

}  // namespace
