// The merge of a run: the settings of the parameter string and of the
// parameter file applied to UtilityControl, with the priorities, value
// checks and codes of every slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utility/zkupmod_run.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

using ztest::stderr_of;

// Owns one merge's inputs and results: a UtilityControl from calloc, the command and file
// ParamBlocks, and what merge_params returned. rc holds -99 until a merge stores its code.
struct Merged {
    int32_t rc = -99;
    bool at_once = false;
    std::string token;
    UtilityControl *u = nullptr;
    ParamBlock cmd;
    ParamBlock file;

    // calloc zeroes every field of the UtilityControl; only the fields loaded below take values
    // from the built-in defaults record. The record's method goes into mode, and show starts at
    // none, so the merge itself prints nothing.
    Merged() : u(static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl))))
    {
        DefaultsRecord r;
        zk_builtin_defaults(&r);
        // The run's fields as the start of a run loads them.
        u->direction = r.direction;
        u->mode = r.method;
        u->maxbuffer = r.maxbuffer;
        u->maxrecords = r.maxrecords;
        u->show = ZK_SHOW_NONE;
        u->header = r.header;
        u->fileinfo = r.fileinfo;
        zk_param_clear(&cmd);
        zk_param_clear(&file);
    }
    // km_release takes the struct by reference, so it must run before free releases the memory.
    ~Merged()
    {
        zark::run::km_release(*u);
        std::free(u);
    }
    // A copy would share u, and both destructors would free it.
    Merged(const Merged &) = delete;
    Merged &operator=(const Merged &) = delete;
};

// Parses cmd (mode 'C') and file (one line per call in mode 'P'), then
// merges; both parses must succeed.
std::unique_ptr<Merged> merge(const std::string &cmd, const std::vector<std::string> &file = {},
                              int32_t direction = 1)
{
    // The direction is set after the constructor, so it overrides the default. Callers pass 0 for
    // decompression-only settings such as outrecsize and option.
    auto m = std::make_unique<Merged>();
    m->u->direction = direction;
    char *tok = nullptr;
    // parse_cmd takes the length by pointer, so len is set again from each line's size before
    // every call.
    int32_t len = static_cast<int32_t>(cmd.size());
    // EXPECT rather than ASSERT, so a failed parse is reported and the merge still runs.
    EXPECT_EQ(parse_cmd(cmd.data(), &len, &m->cmd, &tok, 'C'), 0) << cmd;
    for (const std::string &line : file) {
        len = static_cast<int32_t>(line.size());
        EXPECT_EQ(parse_cmd(line.data(), &len, &m->file, &tok, 'P'), 0) << line;
    }
    const char *token = nullptr;
    m->rc = zark::run::merge_params(*m->u, m->cmd, m->file, token, m->at_once);
    // merge_params may leave token null. It is stored as an empty string, so the tests can compare
    // it directly.
    m->token = token != nullptr ? token : "";
    return m;
}

TEST(Merge, MaxbufferRoundsUpToABlockSize)
{
    // Each case pairs a maxbuffer value with the bytes it ends up as. The values include zero, a
    // negative number and hex; every one of them merges with rc 0.
    const std::pair<const char *, int32_t> cases[] = {
        {"100", 114688}, {"0", 2048}, {"3000000", 2621440}, {"290000", 294912}, {"-1", 2621440},
        {"64", 65536},   {"0x10", 16384}, {"2560", 2621440}, {"2561", 4096},
    };
    for (const auto &[value, bytes] : cases) {
        const auto m = merge(std::string("maxbuffer=") + value);
        EXPECT_EQ(m->rc, 0) << value;
        EXPECT_EQ(m->u->maxbuffer, bytes) << value;
    }
    // Twenty nines do not fit in a 64-bit integer. That is the only value here refused with
    // ZK_RC_VALUE.
    EXPECT_EQ(merge("maxbuffer=99999999999999999999")->rc, ZK_RC_VALUE);
}

TEST(Merge, MaxrecordsAgainstTheMode)
{
    EXPECT_EQ(merge("maxrecords=0")->rc, ZK_RC_VALUE);
    EXPECT_EQ(merge("maxrecords=4096")->rc, ZK_RC_VALUE);
    EXPECT_EQ(merge("maxrecords=4095,mode=adc")->u->maxrecords, 4095);
    // Both on the command line: refused; the weaker source gives way.
    EXPECT_EQ(merge("maxrecords=1000,mode=cx8")->rc, ZK_RC_VALUE);
    // The file's maxrecords yields to the command's cx8 mode and is stored as 255.
    const auto m = merge("mode=cx8", {"maxrecords=1000"});
    EXPECT_EQ(m->rc, 0);
    EXPECT_EQ(m->u->maxrecords, 255);
    // Here the command's maxrecords is the stronger setting and clashes with the file's vr8, so
    // the merge refuses it.
    EXPECT_EQ(merge("maxrecords=1000", {"mode=vr8"})->rc, ZK_RC_VALUE);
}

TEST(Merge, RecordSizes)
{
    EXPECT_EQ(merge("mode=cx7,recsize=4096")->rc, ZK_RC_RECSIZE);
    EXPECT_EQ(merge("mode=cx7,recformat=stream,recsize=4095")->rc, 0);
    // cx7 writes printable records of at most 4095 bytes: without recformat
    // and recsize the stored variable 32760 becomes stream 4095; with one of
    // them given the run says what to give.
    const auto c = merge("mode=cx7");
    EXPECT_EQ(c->rc, 0);
    EXPECT_EQ(c->u->zf_recformat, ZK_RECFM_STREAM);
    EXPECT_EQ(c->u->zf_recsize, 4095);
    EXPECT_EQ(merge("mode=cx7,recsize=4095")->rc, ZK_RC_CX7_RECORDS);
    EXPECT_EQ(merge("mode=cx7,recformat=variable")->rc, ZK_RC_CX7_RECORDS);
    EXPECT_EQ(merge("mode=cx7,recformat=fix,recsize=80")->rc, 0);
    // recsize is accepted from 80 to 32760. Both neighbours, 79 and 32761, give ZK_RC_RECSIZE.
    EXPECT_EQ(merge("recsize=79")->rc, ZK_RC_RECSIZE);
    EXPECT_EQ(merge("recsize=32761")->rc, ZK_RC_RECSIZE);
    EXPECT_EQ(merge("recsize=80")->u->zf_recsize, 80);
    // Input and output sizes: above 32760 refused (but stored), negative taken.
    const auto m = merge("inrecsize=40000");
    EXPECT_EQ(m->rc, ZK_RC_RECSIZE);
    EXPECT_EQ(m->u->in_recsize, 40000);
    // The refused value is handed back as the token.
    EXPECT_EQ(m->token, "40000");
    EXPECT_EQ(merge("inrecsize=-5")->u->in_recsize, -5);
    EXPECT_EQ(merge("outrecsize=100", {}, 0)->u->out_recsize, 100);
}

TEST(Merge, Delimiters)
{
    // The top byte counts the delimiter's bytes and the low bytes hold them. For example, 0d0a
    // gives 0x02 followed by 000D0A.
    EXPECT_EQ(merge("inrecdelim=0d0a")->u->in_delim, 0x02000D0A);
    EXPECT_EQ(merge("inrecdelim=0a")->u->in_delim, 0x0100000A);
    EXPECT_EQ(merge("recdelim=FF")->u->zf_delim, 0x010000FF);
    EXPECT_EQ(merge("inrecdelim=")->u->in_delim, 0);
    // A non-hex digit or an odd number of digits is refused with at_once set.
    for (const char *bad : {"inrecdelim=0g", "inrecdelim=abc", "recdelim=1"}) {
        const auto m = merge(bad);
        EXPECT_EQ(m->rc, ZK_RC_VALUE) << bad;
        EXPECT_TRUE(m->at_once) << bad;
    }
    // An empty value in the command block lets the file block's count.
    EXPECT_EQ(merge("inrecdelim=", {"inrecdelim=0d"})->u->in_delim, 0x0100000D);
}

TEST(Merge, ModePasswordAndNdc)
{
    // Both aes and zarkenc need a password, from either block.
    EXPECT_EQ(merge("mode=aes")->rc, ZK_RC_PASSWORD);
    EXPECT_EQ(merge("mode=zarkenc")->rc, ZK_RC_PASSWORD);
    EXPECT_EQ(merge("mode=aes,password=abc")->rc, 0);
    EXPECT_EQ(merge("mode=aes", {"password=abc"})->rc, 0);
    const auto adc = merge("mode=adc,password=geheim");
    EXPECT_EQ(adc->rc, 0);
    EXPECT_EQ(adc->u->mode, 0x13);
    EXPECT_EQ(adc->u->keylen, 6);
    EXPECT_EQ(std::string(adc->u->key, 6), "geheim");
    // A hex password becomes its bytes; bad forms and long keys are 29.
    const auto hex = merge("mode=aes,password=X'00ff10'");
    EXPECT_EQ(hex->rc, 0);
    EXPECT_EQ(hex->u->keylen, 3);
    EXPECT_EQ(std::memcmp(hex->u->key, "\x00\xff\x10", 3), 0);
    // X'0' has an odd number of hex digits. 65 characters is one more than the longest accepted
    // key, which is 64.
    EXPECT_EQ(merge("password=X'0'")->rc, ZK_RC_PASSWORD);
    EXPECT_EQ(merge("password=" + std::string(65, 'p'))->rc, ZK_RC_PASSWORD);
    EXPECT_EQ(merge("password=" + std::string(64, 'p'))->rc, 0);
    // The token never shows a password.
    EXPECT_EQ(merge("password=" + std::string(65, 'p'))->token, "");
    // ndc is accepted with adc but refused with cx8.
    EXPECT_EQ(merge("mode=cx8,ndc")->rc, ZK_RC_NDC_MODE);
    const auto ndc = merge("mode=adc,ndc");
    EXPECT_EQ(ndc->rc, 0);
    EXPECT_EQ(ndc->u->ndc, 1);
}

TEST(Merge, DirectionOnlyParametersAreIgnoredElsewhere)
{
    // The input and output lists land in the process-wide run state, not in u, so they are read
    // from st.
    zark::run::RunState &st = zark::run::state();
    ztest::Installation inst;
    ztest::Messages msg;
    auto m = std::make_unique<Merged>();
    m->u->show = ZK_SHOW_ALL;
    m->u->msg_slot = msg.slot;
    const std::string text = "compress,zarkout=x,outpath=/tmp,notest,zarkin=(a,b),zarkfile=z";
    char *tok = nullptr;
    int32_t len = static_cast<int32_t>(text.size());
    ASSERT_EQ(parse_cmd(text.data(), &len, &m->cmd, &tok, 'C'), 0);
    const char *token = nullptr;
    // show is all and msg_slot is set, so the notes about ignored parameters go to standard error,
    // where stderr_of captures them.
    const std::string err = stderr_of([&] { m->rc = zark::run::merge_params(*m->u, m->cmd, m->file, token, m->at_once); });
    m->u->msg_slot = nullptr;
    EXPECT_EQ(m->rc, 0);
    EXPECT_NE(err.find("zarkout"), std::string::npos) << err;
    EXPECT_NE(err.find("notest"), std::string::npos) << err;
    EXPECT_NE(err.find("outpath"), std::string::npos) << err;
    EXPECT_EQ(m->u->path_flag, 0);
    EXPECT_EQ(m->u->notest, 0);
    // The lists: zarkin the input, zarkfile the output; parentheses off.
    EXPECT_EQ(std::string(st.in_list.pos, static_cast<std::size_t>(st.in_list.left)), "a,b");
    EXPECT_EQ(std::string(st.out_list.pos, static_cast<std::size_t>(st.out_list.left)), "z");

    // decompress sets direction to 0, although 1 is passed. zarkfile then becomes the input list,
    // zarkout the output list, and mode=adc is left unapplied.
    const auto d = merge("decompress,zarkfile=(p.zrk,q.zrk),zarkout=o,mode=adc,nopath", {}, 1);
    EXPECT_EQ(d->u->direction, 0);
    EXPECT_EQ(d->u->mode, ZK_METHOD_ADC);  // the stored default, unchanged
    EXPECT_EQ(d->u->path_flag, 0);
    EXPECT_EQ(std::string(st.in_list.pos, static_cast<std::size_t>(st.in_list.left)), "p.zrk,q.zrk");
    EXPECT_EQ(std::string(st.out_list.pos, static_cast<std::size_t>(st.out_list.left)), "o");
}

TEST(Merge, NamesExitsAndSwitches)
{
    const auto m = merge("attributes=common,exk10=exk10,exd20=exd20,translate=e/a,log=/tmp/x.log,"
                         "pad_char=4F,user_io,inuser_io,zarkcode=ebcdic,inrecformat=var_4b");
    ASSERT_EQ(m->rc, 0);
    UtilityControl &u = *m->u;
    EXPECT_EQ(u.header, 1);
    EXPECT_EQ(u.fileinfo, 0);
    // Exit names are length-prefixed: byte 0 holds 5 for "exk10", and the NUL-terminated text
    // follows.
    EXPECT_EQ(u.exk10_name[0], 5);
    EXPECT_STREQ(reinterpret_cast<const char *>(u.exk10_name + 1), "exk10");
    EXPECT_STREQ(reinterpret_cast<const char *>(u.exd20_name + 1), "exd20");
    EXPECT_EQ(u.translation, ZK_XLATE_E2A);
    EXPECT_EQ(u.translate_name.text[0], ' ');
    EXPECT_EQ(std::string(u.log_name.text), "/tmp/x.log");
    EXPECT_EQ(u.pad[0], 0x4F);
    // pad[1] is 1 once pad_char has set pad[0].
    EXPECT_EQ(u.pad[1], 1);
    EXPECT_EQ(u.zf_user_io, 1);
    EXPECT_EQ(u.in_user_io, 1);
    EXPECT_EQ(u.charset, ZK_CHARSET_EBCDIC);
    EXPECT_EQ(u.in_recformat, 32);

    EXPECT_EQ(merge("attributes=none,fileinfo=yes")->u->fileinfo, 1);
    EXPECT_EQ(merge("header=no")->u->fileinfo, 0);
    EXPECT_EQ(merge("translate=/some/table")->u->translation, ZK_XLATE_A2E);
    EXPECT_EQ(std::string(merge("translate=/some/table")->u->translate_name.text), "/some/table");
    EXPECT_EQ(merge("translate=NONE")->u->translation, ZK_XLATE_NONE);
    const auto none = merge("log=None");
    EXPECT_EQ(none->u->log_name.len, 0);
    // A single hex digit is refused without at_once. A non-hex character, as in the next case,
    // sets at_once.
    EXPECT_EQ(merge("pad_char=4")->rc, ZK_RC_VALUE);
    EXPECT_FALSE(merge("pad_char=4")->at_once);
    EXPECT_TRUE(merge("pad_char=4g")->at_once);
    EXPECT_EQ(merge("ascii_ebcdic=41:C1")->rc, ZK_RC_KEYWORD);
    // A log name of 256 bytes is refused with ZK_RC_NAME.
    EXPECT_EQ(merge("log=/" + std::string(255, 'l'))->rc, ZK_RC_NAME);
    EXPECT_EQ(merge("option=cut", {}, 0)->u->option, 0xFD);
    EXPECT_EQ(merge("outpath=/out", {}, 0)->u->path_flag, 1);
}

TEST(Merge, ShowAndParfileOnlyFromTheParameterString)
{
    // parse_cmd refuses both in a parameter-file line; a file block that
    // holds them all the same is refused by the merge.
    auto m = std::make_unique<Merged>();
    const std::string text = "show=all";
    char *tok = nullptr;
    int32_t len = static_cast<int32_t>(text.size());
    // The file block is built with mode 'C', because mode 'P' would already refuse show.
    ASSERT_EQ(parse_cmd(text.data(), &len, &m->file, &tok, 'C'), 0);
    const char *token = nullptr;
    EXPECT_EQ(zark::run::merge_params(*m->u, m->cmd, m->file, token, m->at_once), ZK_RC_NOT_HERE);
    // The same settings are accepted in the parameter string.
    EXPECT_EQ(merge("show=all,parfile=/x")->rc, 0);
}

TEST(Merge, KmexitValues)
{
    const auto m = merge("kmexit=(getkey(mylib)p1,p2)");
    ASSERT_EQ(m->rc, 0);
    // km_buffer holds three 256-byte fields: the function, the library and the parameters.
    const char *b = reinterpret_cast<const char *>(m->u->km_buffer);
    EXPECT_STREQ(b, "getkey");
    EXPECT_STREQ(b + 256, "mylib");
    EXPECT_STREQ(b + 512, "p1,p2");
    const auto d = merge("kmexit=getkey");
    ASSERT_EQ(d->rc, 0);
    // Without a library in parentheses, the library field is libzarkkm.
    EXPECT_STREQ(reinterpret_cast<const char *>(d->u->km_buffer) + 256, "libzarkkm");
    // Each case is refused with ZK_RC_KMEXIT. They cover a library with a path or a leading dot, a
    // blank, a leading digit, a missing ')' and a hyphen in the function name.
    for (const char *bad : {"kmexit=f(../lib)p", "kmexit=f(.hidden)", "kmexit=f(a b)", "kmexit=1f(lib)",
                            "kmexit=f(l", "kmexit=f-g(lib)"}) {
        const auto x = merge(bad);
        EXPECT_EQ(x->rc, ZK_RC_KMEXIT) << bad;
    }
    // Hyphens, dots and underscores are accepted inside the library name.
    EXPECT_EQ(merge("kmexit=f(lib-1.2_x)")->rc, 0);
}

// Only a value that begins with '(' and ends with ')' is a list; any other
// value is one name as written.
TEST(Lists, OnlyAValueInParenthesesIsAList)
{
    struct Case {
        std::string value;
        std::vector<std::string> elements;
    };
    // "(a,,b)" keeps its empty middle element. The quotes around "q" are removed.
    const std::vector<Case> cases = {
        {"(a,b)", {"a", "b"}},          {"(a)", {"a"}},           {"(a,,b)", {"a", "", "b"}},
        {"(p).txt", {"(p).txt"}},       {"(a,b).txt", {"(a,b).txt"}}, {"x(y)", {"x(y)"}},
        {"()", {"()"}},                 {"a", {"a"}},             {"\"q\"", {"q"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        zark::run::ListCursor list;
        list.set(c.value.data(), static_cast<int32_t>(c.value.size()));
        std::vector<std::string> got;
        bool last = false;
        // Reading stops when the list is empty or when an element came without a following comma,
        // which marks it as the last one.
        while (!list.empty() && !last) {
            std::string element;
            bool comma = false;
            ASSERT_TRUE(list.next(element, true, comma, 255));
            got.push_back(element);
            last = !comma;
        }
        EXPECT_EQ(got, c.elements);
    }
}

}  // namespace
