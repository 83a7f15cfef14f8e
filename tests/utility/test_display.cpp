// The title and attribute displays: which messages each prints, in which
// order, with which arguments, by show level and file attributes. A trace
// message file makes every text "[<number> <arguments>]", so the output
// of a display is the exact sequence of messages and arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

using ztest::Installation;
using ztest::Messages;
using ztest::stderr_of;

// Record n: "[n %d %s ...]\n" with the conversions the catalogue gives n.
fiotest::Bytes trace_messages()
{
    std::vector<std::pair<int, std::string>> texts;
    for (int n = 1; n <= ZK_MSG_HIGHEST; ++n) {
        const zark::msg::Signature sig = zark::msg::signature(n);
        std::string t = "[";
        t.append(std::to_string(n));
        // Each required conversion in the signature adds one blank-separated slot: 's' gives " %s"
        // and any other kind gives " %d". For example, record 7 with required "sd" gives "[7 %s
        // %d]\n", so the printed arguments appear in catalogue order.
        for (const char k : sig.required) t += k == 's' ? " %s" : " %d";
        texts.emplace_back(n, t.append("]\n"));
    }
    // The records form the "EN" message file. The fixture installs it as zark_msg.dat, and every
    // record from 1 to ZK_MSG_HIGHEST has a text.
    return ztest::message_file("EN", texts);
}

struct Control {
    // calloc zeroes the whole block, so every field not set below starts at 0. The destructor
    // frees it with the matching std::free.
    Control() : u(static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl))))
    {
        zk_name_clear(&u->zarkfile_name);
        zk_name_clear(&u->zarkin_name);
        zk_name_clear(&u->zarkout_name);
        zk_name_clear(&u->translate_name);
        // Each exit name area gets a length byte of 0 followed by a blank. set_exit overwrites
        // both.
        for (uint8_t *e : {u->exk10_name, u->exd10_name, u->exk20_name, u->exd20_name}) {
            e[0] = 0;
            e[1] = ' ';
        }
    }
    ~Control() { std::free(u); }
    // Copying is deleted so the calloc'd block is freed exactly once.
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;
    UtilityControl *u;
};

void set_exit(uint8_t *area, const char *name)
{
    // The area holds the length byte, the name and its terminator, so it needs strlen(name) + 2
    // bytes. For example, "exk10" stores 5, then the five characters, then 0.
    area[0] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(area + 1, name, std::strlen(name) + 1);
}

class Displays : public ::testing::Test {
protected:
    // The trace file is in place before every test, so each display's output is a sequence of
    // "[number args]" records.
    Displays() { inst_.put("zark_msg.dat", trace_messages()); }

    template <class F>
    std::string out(F display)
    {
        // The slot is set before each run so the display prints through the fixture's messages.
        // The display receives the address of the pointer c_.u, and only what it writes to stderr
        // is returned.
        c_.u->msg_slot = msg_.slot;
        return stderr_of([&] { display(&c_.u); });
    }

    Installation inst_;
    Messages msg_;
    Control c_;
};

// Whether s is the whole of pattern p, in which '#' stands for one or more
// digits, '?' for one digit and '*' for one or more characters other than ']'.
bool matches(std::string_view s, std::string_view p)
{
    // Matching is greedy and never backtracks. '#' takes every following digit and '*' runs up to
    // the next ']', so a '*' must be followed by ']' or end the pattern.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    for (const char c : p) {
        const size_t from = i;
        if (c == '#')
            while (i < s.size() && digit(s[i])) ++i;
        else if (c == '*')
            while (i < s.size() && s[i] != ']') ++i;
        else if (i < s.size() && (c == '?' ? digit(s[i]) : s[i] == c))
            ++i;
        // Every pattern character must consume at least one character of s. A '#' with no digit,
        // or a literal that differs, fails at once.
        if (i == from) return false;
    }
    return i == s.size();
}

TEST_F(Displays, TitleOnlyWithShowAll)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ALL;
    const std::string s = out(msg_title);
    // The title is a blank line and three records. The last argument of 126 and the numbers of 327
    // vary between runs, hence the pattern.
    EXPECT_TRUE(matches(s, "\n[126 0 1 0 *]\n[127]\n[327 # # 20?? # # #]\n")) << s;
    EXPECT_EQ(u.status, 0);
    // Each of these show levels prints no title at all.
    for (const int32_t level : {ZK_SHOW_NONE, ZK_SHOW_ATTRIBUTES, ZK_SHOW_STATISTICS, ZK_SHOW_ERROR}) {
        u.show = level;
        EXPECT_EQ(out(msg_title), "") << level;
    }
}

TEST_F(Displays, CompressionSettings)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ALL;
    u.mode = 0x23;
    u.keylen = 5;
    u.maxbuffer = 65536;
    u.maxrecords = 4095;
    u.charset = ZK_CHARSET_ASCII;
    u.header = 1;
    u.fileinfo = 1;
    // With header and fileinfo both set, the list ends with [253 all]. maxbuffer and maxrecords
    // are printed with thousands separators.
    EXPECT_EQ(out(msg_komp_attr),
              "\n[107]\n[117]\n[107]\n[166 adc]\n[345]\n[134 65,536]\n[133 4,095]\n[162 ASCII]\n[253 all]\n");

    // The store flag: adc and no encryption line; a translation; EBCDIC;
    // headers without file information.
    u.mode = 0x2B;
    u.translation = ZK_XLATE_A2E;
    zk_name_set(&u.translate_name, "a/e", 3);
    u.charset = ZK_CHARSET_EBCDIC;
    u.fileinfo = 0;
    u.maxbuffer = 2621440;
    u.maxrecords = 255;
    // With this mode, 345 disappears. The translation adds [135 a/e] before the charset line, and
    // header without fileinfo prints [253 common].
    EXPECT_EQ(out(msg_komp_attr), "\n[107]\n[117]\n[107]\n[166 adc]\n[134 2,621,440]\n[133 255]\n[135 a/e]\n"
                                  "[162 EBCDIC]\n[253 common]\n");

    // zarkenc with a password: the password cipher line; no headers.
    u.mode = 0x13;
    u.translation = ZK_XLATE_NONE;
    u.header = 0;
    u.charset = ZK_CHARSET_ASCII;
    EXPECT_EQ(out(msg_komp_attr),
              "\n[107]\n[117]\n[107]\n[166 adc]\n[344]\n[134 2,621,440]\n[133 255]\n[162 ASCII]\n[253 none]\n");

    u.mode = ZK_METHOD_VR8;
    u.keylen = 0;
    u.show = ZK_SHOW_STATISTICS;
    // ZK_SHOW_STATISTICS keeps only the three heading records. ZK_SHOW_ERROR prints nothing.
    EXPECT_EQ(out(msg_komp_attr), "\n[107]\n[117]\n[107]\n");
    u.show = ZK_SHOW_ERROR;
    EXPECT_EQ(out(msg_komp_attr), "");
}

TEST_F(Displays, DecompressionSettings)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ATTRIBUTES;
    // Without a translation, the attributes level prints [138 attributes]. With show all and a
    // translation, [135 table name] appears in its place.
    EXPECT_EQ(out(msg_deko_attr), "\n[108]\n[116]\n[108]\n[138 attributes]\n");
    u.show = ZK_SHOW_ALL;
    u.translation = ZK_XLATE_A2E;
    zk_name_set(&u.translate_name, "/t/table", 8);
    EXPECT_EQ(out(msg_deko_attr), "\n[108]\n[116]\n[108]\n[135 /t/table]\n");
    u.show = ZK_SHOW_STATISTICS;
    EXPECT_EQ(out(msg_deko_attr), "\n[108]\n[116]\n[108]\n");
    u.show = ZK_SHOW_NONE;
    EXPECT_EQ(out(msg_deko_attr), "");
}

TEST_F(Displays, InputFileAttributes)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ALL;
    // Standard input, var2b_data.
    u.in_recformat = 16;
    // An empty zarkin_name prints as (stdin). In this case, format 16 gives record 198.
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 (stdin)]\n[198 inrecformat .]\n");
    // A code without a row of its own; a user I/O parameter of 3.
    u.in_recformat = 25;
    u.in_uio_parm2 = 3;
    // An in_uio_parm2 of 3 adds [219]. It is reset to -1 afterwards, and no later case here prints
    // [219].
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 (stdin)]\n[156 inrecformat .]\n[219]\n");
    u.in_uio_parm2 = -1;
    // Stream with CR LF, then with LF; the exit and the user I/O module.
    zk_name_set(&u.zarkin_name, "/d/in.txt", 9);
    u.in_recformat = 3;
    u.in_delim = 0x02000D0A;
    u.in_user_io = 1;
    set_exit(u.exk10_name, "exk10");
    // 3338 equals 0x0D0A, the low 16 bits of in_delim. in_user_io adds [221], and the exk10 name
    // adds [226 exk10].
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 /d/in.txt]\n[151 inrecformat .]\n[233 3338]\n[221]\n[226 exk10]\n");
    u.in_delim = 0x0100000A;
    u.in_user_io = 0;
    set_exit(u.exk10_name, " ");
    // Setting the length byte to 0 after set_exit empties the exit name, so [226] drops out of the
    // next output.
    u.exk10_name[0] = 0;
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 /d/in.txt]\n[151 inrecformat .]\n[232 10]\n");
    // Fix with its record size; asn1_blk with a pad character; _in formats.
    u.in_recformat = 1;
    u.in_recsize = 1234567;
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 /d/in.txt]\n[148 inrecformat .]\n[229 1,234,567]\n");
    u.in_recformat = 216;
    u.pad[0] = 0x40;
    u.pad[1] = 1;
    // With pad[1] set to 1, pad[0] is printed in decimal as [165 64].
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 /d/in.txt]\n[331 inrecformat .]\n[165 64]\n");
    u.in_recformat = 72;
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 /d/in.txt]\n[230 inrecformat .]\n[304]\n");
    u.show = ZK_SHOW_STATISTICS;
    // At the statistics level only the file name line remains.
    EXPECT_EQ(out(msg_komp_zarkin), "\n[130 /d/in.txt]\n");
}

TEST_F(Displays, ZarkfileAttributes)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ALL;
    u.zf_recformat = 0;
    u.zf_recsize = 32760;
    EXPECT_EQ(out(msg_komp_zarkfile), "\n[129 (stdout)]\n[149 recformat ...]\n[222 32,760]\n");
    // The same empty zarkfile_name prints as (stdout) when compressing and (stdin) when
    // decompressing.
    EXPECT_EQ(out(msg_deko_zarkfile), "\n[129 (stdin)]\n[149 recformat ...]\n[222 32,760]\n");
    zk_name_set(&u.zarkfile_name, "x.zrk", 5);
    u.zf_blksize = 4096;
    u.zf_uio_parm2 = 2;
    u.zf_user_io = 1;
    set_exit(u.exk20_name, "exk20");
    set_exit(u.exd20_name, "exd20");
    // Compression adds the block size [146 4096], [220] for zf_uio_parm2 of 2, and the exk20 exit
    // as 227. Decompression omits 146 and 220 and names exd20 with 226.
    EXPECT_EQ(out(msg_komp_zarkfile),
              "\n[129 x.zrk]\n[146 4096]\n[149 recformat ...]\n[222 32,760]\n[220]\n[221]\n[227 exk20]\n");
    EXPECT_EQ(out(msg_deko_zarkfile), "\n[129 x.zrk]\n[149 recformat ...]\n[222 32,760]\n[221]\n[226 exd20]\n");
    u.show = ZK_SHOW_STATISTICS;
    EXPECT_EQ(out(msg_komp_zarkfile), "\n[129 x.zrk]\n");
    u.show = ZK_SHOW_ATTRIBUTES;
    // At the attributes level the decompression zarkfile display prints nothing.
    EXPECT_EQ(out(msg_deko_zarkfile), "");
}

TEST_F(Displays, StoredFileAndOriginSystem)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ATTRIBUTES;
    zk_name_set(&u.stored_name, "/src/a.c", 8);
    u.in_recformat = 3;
    u.mode = 0x23;
    u.keylen = 16;
    u.charset = ZK_CHARSET_ASCII;
    u.sysid[0] = 18;
    u.sysid[1] = 4;
    // The stored name replaces (stdin), and a blank line separates the format line from the mode
    // lines. sysid {18, 4} gives record 171.
    EXPECT_EQ(out(msg_deko_zarkin), "\n[130 /src/a.c]\n[151 inrecformat .]\n\n[166 adc]\n[345]\n[162 ASCII]\n[171]\n");
    u.stored_name = ZkName{};
    // An in_recformat of -1 drops the format line entirely.
    u.in_recformat = -1;
    u.mode = 1;
    u.charset = ZK_CHARSET_EBCDIC;
    u.sysid[0] = 'Z';
    u.sysid[1] = 'K';
    EXPECT_EQ(out(msg_deko_zarkin), "\n[130 (stdin)]\n\n[166 cx7]\n[162 EBCDIC]\n[178]\n");
    const uint8_t others[][2] = {{0x09, 0x01}, {0x03, 0x01}, {0x01, 0x03}, {0x01, 0x02},
                                 {0x01, 0x01}, {0x00, 0x0E}, {0x12, 0x05}, {0xFF, 0xFF}};
    const int32_t numbers[] = {177, 176, 175, 174, 173, 172, 170, 170};
    // msg_system_number maps a two-byte system id to a record number. Both {0x12, 0x05} and {0xFF,
    // 0xFF} give 170.
    for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(msg_system_number(others[i]), numbers[i]);
    u.show = ZK_SHOW_STATISTICS;
    EXPECT_EQ(out(msg_deko_zarkin), "");
}

TEST_F(Displays, OutputFileAttributes)
{
    UtilityControl &u = *c_.u;
    u.show = ZK_SHOW_ALL;
    zk_name_set(&u.zarkout_name, "out.dat", 7);
    u.out_recformat = 1;
    u.out_recsize = 80;
    u.out_blksize = 800;
    u.option = 0xFD;  // cut
    u.pad[0] = 0x20;
    u.pad[1] = 1;
    // Option 0xFD gives [262] and 0xFC gives [261]. A zero out_blksize drops [146], and a zero
    // pad[1] drops [165].
    EXPECT_EQ(out(msg_deko_zarkout),
              "\n[131 out.dat]\n[148 outrecformat ]\n[234 80]\n[262]\n[146 800]\n[165 32]\n");
    u.option = 0xFC;  // nocut
    u.pad[1] = 0;
    u.out_blksize = 0;
    EXPECT_EQ(out(msg_deko_zarkout), "\n[131 out.dat]\n[148 outrecformat ]\n[234 80]\n[261]\n");
    // Stream with a delimiter and suppress: the extra line has its argument.
    u.out_recformat = 3;
    u.out_delim = 0x0100000A;
    u.option = 0xF7;
    set_exit(u.exd10_name, "exd10");
    u.out_uio_parm2 = 1;
    EXPECT_EQ(out(msg_deko_zarkout),
              "\n[131 out.dat]\n[151 outrecformat ]\n[259 10]\n[218 suppress]\n[219]\n[227 exd10]\n");
    u.out_delim = 0x02000D0A;
    u.option = 0xF3;
    u.out_uio_parm2 = 0;
    // The CR LF delimiter switches to [260 3338]. With option 0xF3 and parm2 0, the suppress and
    // 219 lines go.
    EXPECT_EQ(out(msg_deko_zarkout), "\n[131 out.dat]\n[151 outrecformat ]\n[260 3338]\n[227 exd10]\n");
    u.show = ZK_SHOW_STATISTICS;
    zk_name_clear(&u.zarkout_name);
    // At the statistics level a cleared zarkout name prints only [131 (stdout)].
    EXPECT_EQ(out(msg_deko_zarkout), "\n[131 (stdout)]\n");
}

TEST_F(Displays, ExportedNameMessages)
{
    UtilityControl &u = *c_.u;
    zk_name_set(&u.zarkfile_name, "a.zrk", 5);
    zk_name_set(&u.zarkout_name, "b.out", 5);
    // These messages have no leading blank line: the file name record comes first, then the
    // message itself.
    EXPECT_EQ(out(msg_deko_norepl), "[129 a.zrk]\n[92]\n");
    EXPECT_EQ(out(msg_deko_inv_fn), "[131 b.out]\n[39]\n");
}

}  // namespace
