// The key-management exit: a test library hands out a key and an
// information block when compressing and gives the key back from the
// stored block when decompressing; the binding rules (installation
// directory only, plain library names, no writable library or directory,
// the function from the library itself) and the checks of what the exit
// hands back; an exit that hands out no key never gives a ZARKFILE in the
// clear, and no key given back never gives clear data the file does not
// hold in the clear.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zark_e2e.h"
#include "zarkup.h"
#include "zrk_test_util.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

bool holds(const Bytes &data, const std::string &text)
{
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

std::string test_library()
{
    const char *dir = std::getenv("ZARK_TEST_SHLIB");
    return std::string(dir != nullptr ? dir : "") + "/zktestkm.so";
}

class KeyManagement : public ::testing::Test {
protected:
    KeyManagement()
    {
        install("zktestkm.so");
        ::chmod(p_.installation().dir().c_str(), 0755);
        ::chmod((p_.installation().dir() + "/lib").c_str(), 0755);
        p_.write("in", e2e::text_lines(2000, 9));
    }

    void install(const std::string &name) const
    {
        const std::string to = p_.installation().lib(name);
        fiotest::write_file(to, fiotest::read_file(test_library()));
        ::chmod(to.c_str(), 0755);
    }

    e2e::Result compress(const std::string &kmexit, const std::vector<std::string> &more = {}) const
    {
        std::vector<std::string> args = {"compress", "zarkin=" + p_.path("in"), "zarkfile=" + p_.path("z"),
                                         "mode=aes", "kmexit=" + kmexit};
        args.insert(args.end(), more.begin(), more.end());
        return p_.run(args);
    }

    e2e::Result decompress(const std::vector<std::string> &more) const
    {
        std::vector<std::string> args = {"decompress", "zarkfile=" + p_.path("z"), "zarkout=" + p_.path("out")};
        args.insert(args.end(), more.begin(), more.end());
        return p_.run(args);
    }

    Program p_;
};

TEST_F(KeyManagement, KeyHandedOutAndGivenBack)
{
    const auto c = compress("zk_test_km(zktestkm)ok");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("\nExit Message: issued key-1\n"), std::string::npos) << c.err;
    const auto d = decompress({"kmexit=zk_test_km(zktestkm)ok", "show=none"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(p_.read("out") == p_.read("in"));
    // The file is enciphered with the exit's key: without the exit only
    // that key opens it.
    EXPECT_EQ(decompress({"show=none"}).status, 29);
    EXPECT_EQ(decompress({"password=wrong", "show=none"}).status, 29);
    EXPECT_EQ(decompress({"password=0123456789abcdef", "show=none"}).status, 0);
    EXPECT_TRUE(p_.read("out") == p_.read("in"));
}

TEST_F(KeyManagement, DefaultLibraryName)
{
    install("libzarkkm.so");
    ASSERT_EQ(compress("zk_test_km", {"show=none"}).status, 0);
    ASSERT_EQ(decompress({"kmexit=zk_test_km", "show=none"}).status, 0);
    EXPECT_TRUE(p_.read("out") == p_.read("in"));
}

TEST_F(KeyManagement, MessagesAreCutAndFollowTheShowLevel)
{
    auto r = compress("zk_test_km(zktestkm)long");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("\nExit Message: " + std::string(128, 'm') + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(std::string(129, 'm')), std::string::npos);
    // The initialising call's message only with show all.
    r = compress("zk_test_km(zktestkm)initmsg", {"show=statistics"});
    EXPECT_EQ(r.err.find("init hello"), std::string::npos) << r.err;
    r = compress("zk_test_km(zktestkm)initmsg", {"show=all"});
    EXPECT_NE(r.err.find("\nExit Message: init hello\n"), std::string::npos) << r.err;
    // show none is honoured by the compression call too.
    r = compress("zk_test_km(zktestkm)ok", {"show=none"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(KeyManagement, AnswersOutsideTheProtocolGive43)
{
    for (const std::string mode : {"keylen65", "info513", "initfail"}) {
        const auto r = compress("zk_test_km(zktestkm)" + mode, {"show=none"});
        EXPECT_EQ(r.status, 43) << mode;
        EXPECT_FALSE(p_.exists("z")) << mode;
    }
    // A ZARKFILE without user header: the answer of the header read (9)
    // reaches the exit, which leaves it.
    ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("in"), "zarkfile=" + p_.path("z"), "mode=adc", "show=none"})
                  .status,
              0);
    EXPECT_EQ(decompress({"kmexit=zk_test_km(zktestkm)keep", "show=none"}).status, 43);
}

// An exit that hands out no key (one that says so, one that sets no cell):
// the compression is refused before anything is written, whatever the
// mode, adc in the clear (the default) included: asking for key management
// never gives a ZARKFILE in the clear. cx8, cx7 and vr8 encrypt nothing and
// take no kmexit= at all (29 before the exit is loaded). A password given
// with it is the key.
TEST_F(KeyManagement, NoKeyIsRefusedWhateverTheMode)
{
    struct Case {
        std::vector<std::string> how;
        int status;
        const char *said;
    };
    const std::string no_key = ">>> The key-management exit handed out no key: nothing written\n";
    const std::string no_method = " encrypts nothing: it takes no password= and no kmexit=\n";
    const std::vector<Case> cases = {
        {{}, ztest::exit_status(ZK_RC_KM_NO_KEY), no_key.c_str()},
        {{"mode=adc"}, ztest::exit_status(ZK_RC_KM_NO_KEY), no_key.c_str()},
        {{"mode=adc", "ndc"}, ztest::exit_status(ZK_RC_KM_NO_KEY), no_key.c_str()},
        {{"mode=zarkenc"}, ztest::exit_status(ZK_RC_KM_NO_KEY), no_key.c_str()},
        {{"mode=aes"}, ztest::exit_status(ZK_RC_KM_NO_KEY), no_key.c_str()},
        {{"mode=cx8"}, 29, no_method.c_str()},
        {{"mode=cx7"}, 29, no_method.c_str()},
        {{"mode=vr8"}, 29, no_method.c_str()},
    };
    for (const std::string exit : {"nokey", "untouched"}) {
        for (const Case &c : cases) {
            std::string how;
            for (const std::string &h : c.how) how += h + " ";
            SCOPED_TRACE(how + exit);
            std::vector<std::string> args = {"compress", "zarkin=" + p_.path("in"), "zarkfile=" + p_.path("z"),
                                             "kmexit=zk_test_km(zktestkm)" + exit, "show=error"};
            args.insert(args.end(), c.how.begin(), c.how.end());
            const auto r = p_.run(args);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            EXPECT_FALSE(p_.exists("z"));
        }
    }
    // A password given with it is the key.
    ASSERT_EQ(compress("zk_test_km(zktestkm)nokey", {"password=given", "show=none"}).status, 0);
    EXPECT_EQ(decompress({"password=given", "show=none"}).status, 0);
    EXPECT_TRUE(p_.read("out") == p_.read("in"));
    ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("in"), "zarkfile=" + p_.path("z"),
                      "kmexit=zk_test_km(zktestkm)nokey", "password=given", "show=none"})
                  .status,
              0);
    EXPECT_EQ(decompress({"show=none"}).status, 29);
    EXPECT_EQ(decompress({"password=given", "show=none"}).status, 0);
    EXPECT_TRUE(p_.read("out") == p_.read("in"));
}

// Decompressing with a key exit gives no data in the clear that the file
// does not hold in the clear: an encrypted file for which the exit answers
// 0 and hands back no key is refused (29), nothing written; a key the exit
// hands out for a file in the clear is refused as any password for such a
// file is (29). A file in the clear restores without kmexit=, and with an
// exit that answers 0 and hands out no key for it (the exit's choice).
TEST_F(KeyManagement, DecompressionGivesNoClearDataTheFileDoesNotHold)
{
    for (const std::vector<std::string> &how : {std::vector<std::string>{}, {"mode=zarkenc"}, {"mode=aes"}}) {
        SCOPED_TRACE(how.empty() ? "adc" : how[0]);
        std::vector<std::string> args = {"compress", "zarkin=" + p_.path("in"), "zarkfile=" + p_.path("z"),
                                         "kmexit=zk_test_km(zktestkm)ok", "show=none"};
        args.insert(args.end(), how.begin(), how.end());
        ASSERT_EQ(p_.run(args).status, 0);
        for (const std::string exit : {"untouched", "keep"}) {
            const auto r = decompress({"kmexit=zk_test_km(zktestkm)" + exit, "show=error"});
            EXPECT_EQ(r.status, 29) << exit << r.err;
            EXPECT_FALSE(p_.exists("out")) << exit;
        }
        ASSERT_EQ(decompress({"kmexit=zk_test_km(zktestkm)ok", "show=none"}).status, 0);
        EXPECT_TRUE(p_.read("out") == p_.read("in"));
        std::remove(p_.path("out").c_str());
    }

    // A file in the clear whose user header holds the block the exit knows
    // (as a run whose exit handed out no key once wrote it).
    zrktest::OpenArgs a;
    a.mode = ZK_METHOD_ADC;
    zrktest::Member m = zrktest::member_of("in", {fiotest::bytes("a record in the clear")});
    m.user = fiotest::bytes("zktestkm:key-1");
    ASSERT_EQ(zrktest::write_file(p_.path("z"), a, {m}), 0);
    auto r = decompress({"kmexit=zk_test_km(zktestkm)ok", "show=error"});
    EXPECT_EQ(r.status, 29) << r.err;
    EXPECT_FALSE(p_.exists("out"));
    r = decompress({"kmexit=zk_test_km(zktestkm)untouched", "show=none"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes restored = p_.read("out");
    EXPECT_TRUE(holds(restored, "a record in the clear"));
    std::remove(p_.path("out").c_str());
    r = decompress({"show=none"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p_.read("out") == restored);
}

// An exit that answers 0 and sets no cell hands out no key: the key
// length arrives 0, so a cell it leaves alone is no key (214), not 64 zero
// bytes; and a message length it leaves alone shows no empty message.
TEST_F(KeyManagement, AnExitThatSetsNoKeyHandsOutNone)
{
    const auto r = compress("zk_test_km(zktestkm)untouched");
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_KM_NO_KEY));
    EXPECT_NE(r.err.find(">>> The key-management exit handed out no key"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Exit Message"), std::string::npos) << r.err;
    EXPECT_FALSE(p_.exists("z"));
}

// The library comes from the installation's lib/ only: a symbolic link
// there that leads to a library elsewhere is refused (272, naming it)
// before anything of it is loaded; a link to a library in lib/ is taken.
TEST_F(KeyManagement, ALinkOutOfTheLibraryDirectoryIsNeverLoaded)
{
    const char *shlib = std::getenv("ZARK_TEST_SHLIB");
    const std::string ctor = std::string(shlib != nullptr ? shlib : "") + "/zkctor.so";
    p_.mkdir("elsewhere");
    const std::string outside = p_.path("elsewhere/zkctor.so");
    fiotest::write_file(outside, fiotest::read_file(ctor));
    ::chmod(outside.c_str(), 0755);
    ASSERT_EQ(::symlink(outside.c_str(), p_.installation().lib("k.so").c_str()), 0);
    const std::string mark = p_.path("loaded");
    const std::string saved = ztest::saved_env("ZK_TEST_CTOR_MARK");
    ::setenv("ZK_TEST_CTOR_MARK", mark.c_str(), 1);

    auto r = compress("zk_ctor_km(k)", {"show=none"});
    EXPECT_EQ(r.status, 272 & 0xFF);
    EXPECT_NE(r.err.find("k.so leads to " + outside), std::string::npos) << r.err;
    EXPECT_FALSE(p_.exists("loaded")) << "the library's constructor ran";
    EXPECT_FALSE(p_.exists("z"));

    // The same library in lib/, reached by a link inside lib/: loaded.
    install("inside.so");
    fiotest::write_file(p_.installation().lib("inside.so"), fiotest::read_file(ctor));
    ASSERT_EQ(::symlink("inside.so", p_.installation().lib("k2.so").c_str()), 0);
    r = compress("zk_ctor_km(k2)", {"show=none"});
    ztest::restore_env("ZK_TEST_CTOR_MARK", saved);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p_.exists("loaded"));
}

// A stored user header longer than the 512 bytes the exit takes is a code
// of its own (191, of the ZARKFILE), not an answer of the exit; the exit is
// not called with it.
TEST_F(KeyManagement, AStoredUserHeaderOver512BytesHasACodeOfItsOwn)
{
    for (const std::size_t n : {513u, 600u, 4000u}) {
        zrktest::OpenArgs a;
        a.mode = ZK_METHOD_ADC;  // cx8, cx7 and vr8 take no key at all
        zrktest::Member m = zrktest::member_of("in", {fiotest::bytes("a record")});
        m.user.assign(n, 0x5A);
        ASSERT_EQ(zrktest::write_file(p_.path("z"), a, {m}), 0) << n;
        const auto r = decompress({"kmexit=zk_test_km(zktestkm)ok", "show=error"});
        EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_USER_HEADER)) << n;
        EXPECT_NE(r.err.find(">>> User header over 512 bytes: the key-management exit cannot take it"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(p_.exists("out"));
    }
    // 512 bytes reach the exit, which does not know this block (43).
    zrktest::OpenArgs a;
    a.mode = ZK_METHOD_ADC;
    zrktest::Member m = zrktest::member_of("in", {fiotest::bytes("a record")});
    m.user.assign(512, 0x5A);
    ASSERT_EQ(zrktest::write_file(p_.path("z"), a, {m}), 0);
    EXPECT_EQ(decompress({"kmexit=zk_test_km(zktestkm)ok", "show=none"}).status, 43);
}

TEST_F(KeyManagement, BindingRules)
{
    struct Case {
        std::string kmexit;
        int status;
        const char *said;  // on standard error
    };
    const std::vector<Case> cases = {
        {"zk_test_km(../lib/zktestkm)ok", 271 & 0xFF, nullptr},
        {"zk_test_km(.zktestkm)ok", 271 & 0xFF, nullptr},
        {"zk_test_km(zk test)ok", 271 & 0xFF, nullptr},
        {"zk_test_km(missing)ok", 272 & 0xFF, "dlopen: "},
        {"nosuch_function(zktestkm)ok", 272 & 0xFF, "dlsym: "},
        // A function of a library the exit's library depends on.
        {"memcpy(zktestkm)ok", 272 & 0xFF, "dlsym: "},
    };
    for (const Case &c : cases) {
        const auto r = compress(c.kmexit, {"show=none"});
        EXPECT_EQ(r.status, c.status) << c.kmexit;
        if (c.said != nullptr) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.kmexit << r.err;
        }
    }

    // Writable by the group: the library, then its directory.
    const std::string lib = p_.installation().lib("zktestkm.so");
    const std::string dir = p_.installation().dir() + "/lib";
    ::chmod(lib.c_str(), 0775);
    EXPECT_EQ(compress("zk_test_km(zktestkm)ok", {"show=none"}).status, 272 & 0xFF);
    ::chmod(lib.c_str(), 0755);
    ::chmod(dir.c_str(), 0775);
    EXPECT_EQ(compress("zk_test_km(zktestkm)ok", {"show=none"}).status, 272 & 0xFF);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(compress("zk_test_km(zktestkm)ok", {"show=none"}).status, 0);

    // A relative ZARK_PATH is never searched.
    const std::string saved = std::getenv("ZARK_PATH");
    ::setenv("ZARK_PATH", "relative/installation", 1);
    const auto r = compress("zk_test_km(zktestkm)ok", {"show=none"});
    ::setenv("ZARK_PATH", saved.c_str(), 1);
    EXPECT_EQ(r.status, 272 & 0xFF);
    EXPECT_NE(r.err.find("not an absolute path"), std::string::npos) << r.err;
}

TEST(Dynlink, BindsOnlyWhatTheRulesAllow)
{
    Program p;
    ::chmod(p.installation().dir().c_str(), 0755);
    ::chmod((p.installation().dir() + "/lib").c_str(), 0755);
    const std::string to = p.installation().lib("zktestkm.so");
    fiotest::write_file(to, fiotest::read_file(test_library()));
    ::chmod(to.c_str(), 0755);
    int32_t answer = -1;
    void *handle = nullptr;
    KmExit fn = nullptr;
    dynlink("zktestkm", "zk_test_km", &answer, &handle, &fn);
    ASSERT_EQ(answer, 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(fn, nullptr);
    // The bound function answers the protocol.
    int32_t function = -1, ans = 9, user = 0, infolen = 512, keylen = 64, msglen = 128;
    char parameter[] = "ok";
    uint8_t info[512] = {};
    uint8_t key[132] = {};
    char message[512] = {};
    fn(&function, &ans, &user, parameter, &infolen, info, &keylen, key, &msglen, message);
    EXPECT_EQ(ans, 0);
    EXPECT_EQ(user, 1);
    EXPECT_EQ(::dlclose(handle), 0);

    for (const char *bad : {"", "../zktestkm", ".x", "a/b"}) {
        answer = 0;
        dynlink(bad, "zk_test_km", &answer, &handle, &fn);
        EXPECT_EQ(answer, 272) << bad;
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(fn, nullptr);
    }
    answer = 0;
    dynlink("zktestkm", "1abc", &answer, &handle, &fn);
    EXPECT_EQ(answer, 272);
}

}  // namespace
