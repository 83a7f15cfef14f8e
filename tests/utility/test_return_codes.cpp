// Every code a run (or a call of the record interface) can end with has
// words: the table of return codes in the code, walked through the final
// message and put_zkmsg with the shipped message file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_signals.h"
#include "zark.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

struct Messages {
    MsgHandle *slot = nullptr;
    Messages()
    {
        int32_t rc = 0, mode = ZK_MSG_MODE_RUN, highest = ZK_MSG_HIGHEST, lowest = ZK_MSG_LOWEST;
        void *user = nullptr;
        msgopn(&slot, &rc, &mode, &user, nullptr, &highest, &lowest);
        EXPECT_EQ(rc, 0);
    }
    ~Messages()
    {
        int32_t rc = 0;
        if (slot != nullptr) msgcls(&slot, &rc);
    }
};

// Words that are no text of the code: the build's stand-in for a number
// without a line, the module's for a number it cannot load, the unknown
// error.
std::string without_words(const std::string &text)
{
    for (const char *stand_in : {"Code ", "Meldung ", "Unknown Error", "Unknown error", "Fehler "})
        if (text.find(stand_in) != std::string::npos) return stand_in;
    return {};
}

// The codes the utility adds to those of its layers, by name.
constexpr int32_t kAdded[] = {
    ZK_RC_WRITTEN_BEFORE, ZK_RC_CX7_RECORDS, ZK_RC_LOG_KEPT, ZK_RC_RUNNING, ZK_RC_PARFILE_NUL,
    ZK_RC_USER_HEADER, ZK_RC_NOT_REGULAR, ZK_RC_NEEDS_HEADERS, ZK_RC_RECORD_TOO_LONG, ZK_RC_ENDS_EARLY,
    ZK_RC_OUTPUT_CUT, ZK_RC_TERMINAL, ZK_RC_KM_NO_KEY,
};

TEST(ReturnCodes, EveryCodeARunCanEndWithHasItsWords)
{
    ztest::Installation inst;
    Messages m;
    ASSERT_NE(m.slot, nullptr);
    const auto codes = zark::msg::return_codes();
    std::set<int32_t> seen;
    for (const zark::msg::CodeText &c : codes) {
        EXPECT_TRUE(seen.insert(c.code).second) << c.code << " twice";
        EXPECT_NE(c.message, 0) << c.code;
        EXPECT_EQ(zark::msg::message_of(c.code), c.message) << c.code;
        // With each file class a code may carry (-1 carries none).
        std::vector<uint32_t> classes = {0};
        if (c.code != -1) classes = {0, 0xE0000000u, 0xF0000000u, 0xA0000000u, 0xC0000000u, 0x80000000u};
        for (const uint32_t cls : classes) {
            const auto code = static_cast<int32_t>(static_cast<uint32_t>(c.code) | cls);
            const std::string final = ztest::stderr_of([&] { msg_final(&m.slot, code, "token", 0); });
            ASSERT_EQ(final.rfind("\n>>> ", 0), 0u) << code;
            const std::string text = final.substr(5);
            EXPECT_NE(text.find_first_not_of(" \n"), std::string::npos) << code << " ends with an empty message";
            EXPECT_EQ(without_words(text), "") << code << ": " << final;
        }
        int32_t code = c.code;
        const std::string put = ztest::stderr_of([&] { put_zkmsg(&code); });
        EXPECT_NE(put.find_first_not_of(" \n"), std::string::npos) << c.code;
        EXPECT_EQ(without_words(put), "") << c.code << ": " << put;
    }

    // The codes of the record interface, the utility and the file layer
    // that a run can end with are all in the table.
    for (int32_t code = ZRK_RC_STATE_OPD; code <= ZRK_RC_STATE_PWD; ++code) EXPECT_TRUE(seen.count(code)) << code;
    for (const int32_t code : {-1, 1, 2, 6, 7, 9, 10, 11, 15, 16, 20, 22, 25, 29, 31, 33, 34, 35, 39, 43, 50, 51, 53,
                               56, 59, 60, 63, 80, 81, 82, 85, 86, 90, 92, 96, 98, 99, 105, 106, 271, 272, 351, 353, 360})
        EXPECT_TRUE(seen.count(code)) << code;
    for (const int32_t code : kAdded) EXPECT_TRUE(seen.count(code)) << code;
    // A number no layer gives stays an unknown error.
    EXPECT_EQ(zark::msg::message_of(1000), 0);
    EXPECT_EQ(zark::msg::message_of(static_cast<int32_t>(0x0F000002)), 0);
}

// The exit status is a code's low 8 bits. Every code the utility adds has a
// status that no other code of the tables has, and none lies in 124..165
// (128 + a signal's number, as the shell reports a command a signal ended;
// 124 from timeout; 125..127 a command that could not be run).
TEST(ReturnCodes, AddedCodesHaveExitStatusesOfTheirOwnOutsideTheShellsRange)
{
    const auto codes = zark::msg::return_codes();
    const auto added = zark::msg::added_codes();
    for (const int32_t code : kAdded)
        EXPECT_NE(std::find(added.begin(), added.end(), code), added.end()) << code << " is not among the added codes";
    std::map<int, std::vector<int32_t>> by_status;
    for (const zark::msg::CodeText &c : codes) by_status[ztest::exit_status(c.code)].push_back(c.code);
    std::set<int> statuses;
    for (const int16_t code : added) {
        const int status = ztest::exit_status(code);
        EXPECT_TRUE(statuses.insert(status).second) << "two added codes end with status " << status;
        EXPECT_FALSE(status >= 124 && status <= 165) << code << " ends with status " << status;
        EXPECT_EQ(by_status[status], std::vector<int32_t>{code}) << code << " shares status " << status;
    }
    // A run without its message file ends with the message file's code.
    EXPECT_EQ(ztest::exit_status(ZK_RC_MSG_RUN), 46);
}

// ---- the README's table of exit statuses ------------------------------------------

std::vector<std::string> readme_section(const std::string &heading)
{
    const std::filesystem::path readme =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    const fiotest::Bytes b = fiotest::read_file(readme.string());
    std::istringstream in(std::string(b.begin(), b.end()));
    std::vector<std::string> out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == heading) {
            inside = true;
            continue;
        }
        if (inside && line.rfind("## ", 0) == 0) break;
        if (inside) out.push_back(line);
    }
    return out;
}

// The cells of a table row "| a | b | c |".
std::vector<std::string> cells(std::string row)
{
    std::vector<std::string> out;
    if (row.size() < 4 || row.rfind("| ", 0) != 0 || row.substr(row.size() - 2) != " |") return out;
    row = row.substr(2, row.size() - 4);
    std::size_t at = 0;
    for (std::size_t bar; (bar = row.find(" | ", at)) != std::string::npos; at = bar + 3)
        out.push_back(row.substr(at, bar - at));
    out.push_back(row.substr(at));
    return out;
}

bool integer(const std::string &text, int32_t &value)
{
    std::size_t used = 0;
    try {
        value = static_cast<int32_t>(std::stol(text, &used));
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// Every code of the tables (and 0), with its status; the signals that
// remove the run's temporary files, with 128 + their number; nothing else
// as a single status.
TEST(ReturnCodes, TheReadmeTableGivesEveryCodeItsExitStatus)
{
    const std::map<std::string, int> signals = {{"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGPIPE", SIGPIPE},
                                                {"SIGTERM", SIGTERM}, {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ}};
    std::set<int32_t> listed;
    std::set<int> signals_listed;
    std::size_t rows = 0;
    for (const std::string &line : readme_section("## Exit statuses")) {
        if (line.rfind("| ", 0) != 0 || line.rfind("| Status", 0) == 0) continue;
        const std::vector<std::string> c = cells(line);
        ASSERT_EQ(c.size(), 3u) << line;
        ++rows;
        int32_t status = 0, code = 0;
        if (!integer(c[0], status)) {
            EXPECT_EQ(c[1], "errno") << line;  // a range: the system's error numbers
            continue;
        }
        EXPECT_GE(status, 0) << line;
        EXPECT_LE(status, 255) << line;
        if (const auto s = signals.find(c[1]); s != signals.end()) {
            EXPECT_EQ(status, 128 + s->second) << line;
            signals_listed.insert(s->second);
            continue;
        }
        ASSERT_TRUE(integer(c[1], code)) << line;
        EXPECT_EQ(status, ztest::exit_status(code)) << line;
        EXPECT_TRUE(code == 0 || zark::msg::message_of(code) != 0) << line << ": no such code";
        EXPECT_TRUE(listed.insert(code).second) << code << " twice";
    }
    EXPECT_GT(rows, 0u) << "no table under \"## Exit statuses\"";
    EXPECT_TRUE(listed.count(0));
    // 348..350 are the texts of 900, 998 and 999, which no layer gives.
    for (const zark::msg::CodeText &c : zark::msg::return_codes()) {
        if (c.code < 348 || c.code > 350) {
            EXPECT_TRUE(listed.count(c.code)) << c.code << " is not in the README";
        }
    }
    for (const int sig : zark::run::kCleanupSignals) EXPECT_TRUE(signals_listed.count(sig)) << sig;
}

}  // namespace
