// Every code a run (or a call of the record interface) can end with has
// words: the table of return codes in the code, walked through the final
// message and put_zkmsg with the shipped message file.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "msgmod.h"
#include "utility/msgmod_print.h"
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
    for (const int32_t code :
         {-1, 1, 2, 6, 7, 9, 10, 11, 15, 16, 20, 22, 25, 29, 31, 33, 34, 35, 39, 43, 50, 51, 53, 56, 59, 60, 63, 80,
          81, 82, 85, 86, 90, 92, 96, 98, 99, 100, 101, 102, 103, 104, 105, 106, 271, 272, 351, 353, 360,
          static_cast<int32_t>(ZK_RC_RUNNING), static_cast<int32_t>(ZK_RC_PARFILE_NUL),
          static_cast<int32_t>(ZK_RC_USER_HEADER), static_cast<int32_t>(ZK_RC_NOT_REGULAR),
          static_cast<int32_t>(ZK_RC_NEEDS_HEADERS)})
        EXPECT_TRUE(seen.count(code)) << code;
    // A number no layer gives stays an unknown error.
    EXPECT_EQ(zark::msg::message_of(1000), 0);
    EXPECT_EQ(zark::msg::message_of(static_cast<int32_t>(0x0F000002)), 0);
}

}  // namespace
