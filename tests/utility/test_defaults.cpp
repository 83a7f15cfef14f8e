// The stored defaults: the shipped record, the defaults command (checked
// byte by byte at the record's offsets), zkadef, the start-up load and the
// translation tables.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fiomod_dtaus.h"
#include "zark_install.h"
#include "zarkhp.h"
#include "zkupmod.h"

namespace {

using fiotest::Bytes;
using ztest::Installation;

// Stores v least significant byte first into the four bytes at offset, so put32(b, 104,
// 0x02000D0A) leaves 0A 0D 00 02 there; at() throws if any of the four bytes lies past the end of
// b.
void put32(Bytes &b, std::size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Reads four bytes at offset back least significant first, the inverse of put32, so get32 after
// put32 at the same offset returns v.
uint32_t get32(const Bytes &b, std::size_t offset)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b.at(offset + i)) << (8 * i);
    return v;
}

// A name area at offset: length, text, zero bytes after it.
void put_name(Bytes &b, std::size_t offset, const std::string &text)
{
    // Clears 258 bytes: the length byte and 257 bytes after it. The name areas the cases use (152,
    // 410, 668, 926, 1184, 1442) lie exactly 258 apart, so one area is cleared and its neighbours
    // are left alone.
    std::fill(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset) + 258, 0);
    // The length takes one byte, which is why a 255-character zarkin value is stored and a
    // 256-character one is refused with 39 in the case table.
    b.at(offset) = static_cast<uint8_t>(text.size());
    std::memcpy(b.data() + offset + 1, text.data(), text.size());
}

// Builds the unset form of a name area: length zero with a blank in the first text byte. The
// shipped record holds this form in all six name areas, so it differs from a name of length zero.
void put_unset_name(Bytes &b, std::size_t offset)
{
    put_name(b, offset, "");
    b.at(offset + 1) = ' ';
}

// What one run of the defaults command gives back: its result and the text it printed on each
// stream.
struct Dflt {
    int rc;
    std::string err;  // the command's texts (standard error)
    std::string out;  // nothing ever: standard output may carry data
};

Dflt dflt(const std::string &text)
{
    Dflt d{};
    // The standard error capture sits inside the standard output capture, so both streams and rc
    // come from the same single zark_dflt call.
    d.out = ztest::stdout_of([&] { d.err = ztest::stderr_of([&] { d.rc = zark_dflt(text.c_str()); }); });
    return d;
}

// The defaults command, one case: the text, its result and the bytes the
// record must hold afterwards (written into a copy of the record before).
struct Case {
    // The whole command text, which may hold several comma-separated keywords.
    std::string text;
    // Expected result; 0 is success, and the refusals seen here are 25, 39, 81, 82 and 360.
    int rc;
    // Applies the expected changes to a copy of the record; null means the record must stay byte
    // for byte as it was, which every failing case expects.
    void (*edit)(Bytes &);
};

TEST(DefaultsCommand, ChangesExactlyTheBytesAtTheRecordsOffsets)
{
    // Some stored numbers are not the given ones: maxbuffer=2561 stores 4096, 300000 stores
    // 327680, 9999999 stops at 2621440, and a delimiter keeps its byte count in the top byte, so
    // 0d0a becomes 0x02000D0A and 0a becomes 0x0100000A.
    const std::vector<Case> cases = {
        {"mode=adc,show=statistics", 0, [](Bytes &b) { put32(b, 8, 3); put32(b, 2360, 0); put32(b, 16, 3); }},
        {"mode=aes,show=all", 0, [](Bytes &b) { put32(b, 8, 3); put32(b, 2360, 2); put32(b, 16, 1); }},
        {"zarkenc", 0, [](Bytes &b) { put32(b, 8, 3); put32(b, 2360, 1); }},
        {"header=no,fileinfo=yes", 0, [](Bytes &b) { put32(b, 28, 0); put32(b, 12, 0); }},
        {"attributes=common", 0, [](Bytes &b) { put32(b, 28, 1); put32(b, 12, 0); }},
        {"decompress", 0, [](Bytes &b) { put32(b, 20, 0); }},
        {"zarkcode=ebcdic", 0, [](Bytes &b) { put32(b, 4, 0); }},
        {"maxbuffer=64", 0, [](Bytes &b) { put32(b, 44, 65536); }},
        {"maxbuffer=2561", 0, [](Bytes &b) { put32(b, 44, 4096); }},
        {"maxbuffer=300000", 0, [](Bytes &b) { put32(b, 44, 327680); }},
        {"maxbuffer=9999999", 0, [](Bytes &b) { put32(b, 44, 2621440); }},
        {"buffer_size=280", 0, [](Bytes &b) { put32(b, 44, 294912); }},
        {"maxrecords=1000", 0, [](Bytes &b) { put32(b, 40, 1000); }},
        {"maxrecords=4096", 82, nullptr},
        {"maxrecords=0", 82, nullptr},
        {"log=no", 0, [](Bytes &b) { put_name(b, 152, "no"); }},
        {"log=NONE", 0, [](Bytes &b) { put_unset_name(b, 152); }},
        {"log=nonesuch", 0, [](Bytes &b) { put_unset_name(b, 152); }},
        {"parfile=My.Par", 0, [](Bytes &b) { put_name(b, 410, "My.Par"); }},
        {"translate=A/E", 0, [](Bytes &b) { put_name(b, 668, "A/E"); }},
        // Only the whole word none clears the translation; a table file
        // whose name begins with it is kept.
        {"translate=NONE", 0, [](Bytes &b) { put_unset_name(b, 668); }},
        {"translate=nonesuch.tab", 0, [](Bytes &b) { put_name(b, 668, "nonesuch.tab"); }},
        {"zarkfile=out.zk,zarkin=in.txt,zarkout=back.txt", 0,
         [](Bytes &b) { put_name(b, 926, "out.zk"); put_name(b, 1184, "in.txt"); put_name(b, 1442, "back.txt"); }},
        {"zarkin=(a,b)", 82, nullptr},
        {"zarkin=a*b", 82, nullptr},
        {"zarkout=a?", 82, nullptr},
        {"zarkin=a,b", 81, nullptr},
        {"zarkin=" + std::string(255, 'n'), 0, [](Bytes &b) { put_name(b, 1184, std::string(255, 'n')); }},
        {"zarkin=" + std::string(256, 'n'), 39, nullptr},
        {"ascii_ebcdic=4a:C1", 0, [](Bytes &b) { b.at(2090 + 0x4A) = 0xC1; }},
        {"ebcdic_ascii=C1:4a", 0, [](Bytes &b) { b.at(1834 + 0xC1) = 0x4A; }},
        {"ascii_ebcdic=4A-C1", 82, nullptr},
        {"ascii_ebcdic=4A:C", 82, nullptr},
        {"inrecdelim=0d0a", 0, [](Bytes &b) { put32(b, 104, 0x02000D0A); }},
        {"inrecdelim=0a", 0, [](Bytes &b) { put32(b, 104, 0x0100000A); }},
        {"inrecdelim=0g", 82, nullptr},
        {"outrecdelim=1e", 0, [](Bytes &b) { put32(b, 140, 0x0100001E); }},
        {"recdelim=0D0A", 0, [](Bytes &b) { put32(b, 68, 0x02000D0A); }},
        {"informat=var2b_data,outformat=asn1", 0, [](Bytes &b) { put32(b, 96, 16); put32(b, 132, 208); }},
        {"insize=4000,outsize=-5", 0, [](Bytes &b) { put32(b, 100, 4000); put32(b, 136, static_cast<uint32_t>(-5)); }},
        {"insize=32761", 25, nullptr},
        {"recsize=79", 25, nullptr},
        {"recsize=32760", 0, [](Bytes &b) { put32(b, 64, 32760); }},
        {"recformat=fix", 0, [](Bytes &b) { put32(b, 60, 1); }},
        {"pad_char=0D", 0, [](Bytes &b) { b.at(1700) = 0x0D; b.at(1701) = 1; }},
        {"pad_char=0", 82, nullptr},
        {"option=nocut", 0, [](Bytes &b) { put32(b, 32, 0xFC); }},
        {"cut", 0, [](Bytes &b) { put32(b, 32, 3); }},
        {"show=all,recsize=79", 25, nullptr},  // the failure comes after show: nothing is written
        {"password=secret", 82, nullptr},
        {"exk10=exk10", 82, nullptr},
        {"ndc", 82, nullptr},
        {"show=all,show=none", 360, nullptr},
        {"", 0, [](Bytes &) {}},
    };
    // Each case starts from a fresh installation, so no case sees what an earlier case wrote.
    for (const Case &c : cases) {
        Installation inst;
        const Bytes before = inst.get("zark_def.dat");
        // 2376 bytes is the record length that the short-file tests also name in their messages.
        ASSERT_EQ(before.size(), 2376u);
        const Dflt d = dflt(c.text);
        EXPECT_EQ(d.rc, c.rc) << c.text;
        Bytes expected = before;
        // The expected record is the old bytes with only the case's edits, so any write to another
        // offset makes the comparison fail.
        if (c.edit != nullptr) c.edit(expected);
        EXPECT_EQ(inst.get("zark_def.dat"), expected) << c.text;
        // The lib directory must hold the same two files afterwards, so no scratch or backup file
        // may be left by a rewrite.
        EXPECT_EQ(inst.lib_files(), (std::vector<std::string>{"zark_def.dat", "zark_msg.dat"})) << c.text;
    }
}

TEST(DefaultsCommand, PrintsItsTextsOnStandardErrorWithPasswordsMasked)
{
    Installation inst;
    // A parenthesised list is refused, and the message repeats the keyword with its value.
    Dflt d = dflt("zarkin=(a,b)");
    EXPECT_EQ(d.err, "Lists or wildcards not allowed   zarkin=(a,b)\n");
    d = dflt("compress,password=geheim");
    EXPECT_EQ(d.rc, 82);
    // The six-letter password shows as eight asterisks, so the masked text does not give away the
    // length.
    EXPECT_EQ(d.err, "Can't be set as default: compress,password=********\n");
    d = dflt("password=geheim,bogus");
    EXPECT_EQ(d.rc, 81);
    // Only the unknown keyword is named, and the password given before it does not show up in the
    // message at all.
    EXPECT_EQ(d.err, "Error setting default bogus: unknown keyword\n");
    // Standard output stays empty even on failure.
    EXPECT_EQ(d.out, "");
    // A successful command prints nothing on either stream.
    d = dflt("show=all");
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(d.out, "");
}

TEST(DefaultsCommand, WithoutADefaultsFileFailsWithMinusOne)
{
    // This installation has no defaults file, as the expected message shows.
    Installation inst(true, false);
    const Dflt d = dflt("show=all");
    EXPECT_EQ(d.rc, -1);
    // Checks that -1 reaches the caller as a full all-ones value, so its low 16 bits are 0xFFFF.
    EXPECT_EQ(d.rc & 0xFFFF, 0xFFFF);
    EXPECT_EQ(d.err, "Can't find defaults file zark_def.dat\n");
    EXPECT_EQ(d.out, "");
}

TEST(DefaultsCommand, SuccessiveCommandsAccumulateAndKeepThePermissions)
{
    // The mode is changed before any command runs, so the check at the end shows that the rewrite
    // keeps the existing permissions.
    Installation inst;
    ::chmod(inst.lib("zark_def.dat").c_str(), 0640);
    EXPECT_EQ(dflt("show=all").rc, 0);
    EXPECT_EQ(dflt("mode=vr8").rc, 0);
    // Both commands are in the record: show=all stored 1 at offset 16, and mode=vr8 stored method
    // 2 without undoing the earlier show.
    const DefaultsRecord r = inst.defaults();
    EXPECT_EQ(r.show, 1);
    EXPECT_EQ(r.method, 2);
    struct stat st {};
    ASSERT_EQ(::stat(inst.lib("zark_def.dat").c_str(), &st), 0);
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A rewrite that fails (here: the file size limit stops the write) leaves
// the old file as it was and no scratch file behind.
TEST(DefaultsCommand, AFailedRewriteLeavesTheOldFileIntact)
{
    Installation inst;
    const Bytes before = inst.get("zark_def.dat");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG, and the process is not
    // stopped by the signal.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 1000 bytes is below the 2376-byte record, so the rewrite cannot finish.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Dflt d = dflt("show=all");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    // The result is the high bit with the errno value in the low bits.
    EXPECT_EQ(static_cast<uint32_t>(d.rc), 0x80000000u | EFBIG);
    // find is used because the message only has to appear somewhere in standard error; it must
    // name the full path and the system text for EFBIG.
    EXPECT_NE(d.err.find("Can't write defaults file " + inst.lib("zark_def.dat") + ": " + std::strerror(EFBIG) + "\n"),
              std::string::npos)
        << d.err;
    // The old file is still there byte for byte after the failed rewrite.
    EXPECT_EQ(inst.get("zark_def.dat"), before);
    EXPECT_EQ(inst.lib_files(), (std::vector<std::string>{"zark_def.dat", "zark_msg.dat"}));
}

TEST(DefaultsCommand, AShortDefaultsFileIsNotRewritten)
{
    Installation inst;
    // A 100-byte file is shorter than one record.
    inst.put("zark_def.dat", Bytes(100, 0));
    const Dflt d = dflt("show=all");
    // A damaged file (50), named.
    EXPECT_EQ(static_cast<uint32_t>(d.rc), 0x80000000u | 50);
    // The message names the path as it is built, through bin/../lib under the installation
    // directory, and gives the reason.
    EXPECT_EQ(d.err, "Can't read defaults file " + inst.dir() + "/bin/../lib/zark_def.dat" + ": shorter than 2376 bytes\n");
    // The short file is left at its length and is not padded or replaced.
    EXPECT_EQ(inst.get("zark_def.dat").size(), 100u);
}

// ---- The shipped record -------------------------------------------------

TEST(ShippedDefaults, TheBuiltFileIsTheBuiltInRecord)
{
    const Bytes file = ztest::shipped("zark_def.dat");
    DefaultsRecord r;
    zk_builtin_defaults(&r);
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    // The shipped file must be exactly the bytes of the record that zk_builtin_defaults fills,
    // with no padding or extra bytes.
    EXPECT_EQ(file, Bytes(p, p + sizeof r));
    // The settings a new user expects, at their offsets.
    EXPECT_EQ(get32(file, 4), 1u);       // ASCII
    EXPECT_EQ(get32(file, 8), 3u);       // adc
    EXPECT_EQ(get32(file, 12), 1u);      // file information
    EXPECT_EQ(get32(file, 16), 3u);      // show statistics
    EXPECT_EQ(get32(file, 20), 1u);      // compress
    EXPECT_EQ(get32(file, 28), 1u);      // headers
    EXPECT_EQ(get32(file, 40), 4095u);   // records per block
    EXPECT_EQ(get32(file, 44), 65536u);  // a BUFTAB size
    EXPECT_EQ(get32(file, 2360), 0u);    // no encryption
    // The six name areas, 258 bytes apart, all hold the unset form.
    for (std::size_t name : {152u, 410u, 668u, 926u, 1184u, 1442u}) {
        EXPECT_EQ(file[name], 0) << name;
        EXPECT_EQ(file[name + 1], ' ') << name;
    }
    // Four areas 33 bytes apart, each of which must begin with a zero byte.
    for (std::size_t exit : {1702u, 1735u, 1768u, 1801u}) EXPECT_EQ(file[exit], 0) << exit;
}

TEST(ShippedDefaults, TranslationTablesAreInversePermutationsMatchingTheDtausTables)
{
    DefaultsRecord r;
    zk_builtin_defaults(&r);
    for (int c = 0; c < 256; ++c) {
        // e2a(a2e(c)) == c for all 256 values means a2e is one-to-one and e2a undoes it.
        EXPECT_EQ(r.e2a_table[r.a2e_table[c]], c) << c;
        EXPECT_EQ(r.a2e_table[c], zk_latin1_to_ebcdic[c]);
        EXPECT_EQ(r.e2a_table[c], zk_ebcdic_to_latin1[c]);
    }
    // Where the DTAUS table of the record file access translates a 7-bit
    // character (its DIN 66003 umlaut positions aside), the shipped table
    // agrees; its PC umlauts are the ISO 8859-1 ones here.
    for (int c = 0x20; c < 0x80; ++c) {
        // Skipped: the bracket, backslash and tilde positions, and every character the DTAUS table
        // leaves as it is.
        if (c == 0x5B || c == 0x5C || c == 0x5D || c == 0x7E || codetabae[c] == c) continue;
        EXPECT_EQ(r.a2e_table[c], codetabae[c]) << c;
    }
    // Each pair is a PC code page umlaut position and its Latin-1 position, for example 0x8E and
    // 0xC4; the Latin-1 position must translate as the DTAUS table translates the PC one.
    const std::pair<int, int> umlauts[] = {{0x8E, 0xC4}, {0x99, 0xD6}, {0x9A, 0xDC}, {0xE1, 0xDF}};
    for (const auto &[pc, latin1] : umlauts) EXPECT_EQ(r.a2e_table[latin1], codetabae[pc]) << pc;
    // Spot checks: 'a' becomes 0x81 and newline becomes 0x25.
    EXPECT_EQ(r.a2e_table[uint8_t{'a'}], 0x81);
    EXPECT_EQ(r.a2e_table[uint8_t{'\n'}], 0x25);
}

// ---- zkadef --------------------------------------------------------------

struct Zkadef {
    // Starts at -99 so that a call which never sets the result shows up in the checks.
    int32_t rc = -99;
    // The handle is passed by address; zkadef leaves it set only while an update is open for a
    // later rewrite.
    DefaultsHandle *slot = nullptr;

    void call(int32_t op, int32_t select, void *out1, void *out2)
    {
        // Every argument goes by address, the operation and select included.
        zkadef(&slot, &rc, &op, &select, out1, out2);
    }
};

TEST(Zkadef, HandsOutWhatTheSelectAsksFor)
{
    Installation inst;
    DefaultsRecord r = inst.defaults();
    // These changed fields let each read below show which part of the record it handed out.
    r.extension_word1 = 0x11223344;
    r.extension_word2 = -7;
    r.a2e_table[1] = 0x99;
    inst.put_defaults(r);

    Zkadef z;
    // Sixteen guard bytes of 0xEE sit past the record to catch a write beyond 2376 bytes.
    std::vector<uint8_t> whole(2376 + 16, 0xEE);
    // Select 9 hands out the whole record, and a read leaves no handle open.
    z.call(ZK_DEF_READ, 9, whole.data(), nullptr);
    EXPECT_EQ(z.rc, 0);
    EXPECT_EQ(z.slot, nullptr);
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 2376), inst.get("zark_def.dat"));
    EXPECT_EQ(whole[2376], 0xEE);

    uint8_t e2a[256 + 1], a2e[256 + 1];
    e2a[256] = a2e[256] = 0xEE;
    // The tables select fills out1 with e2a and out2 with a2e, 256 bytes each.
    z.call(ZK_DEF_READ, ZK_DEF_TABLES, e2a, a2e);
    EXPECT_EQ(z.rc, 0);
    EXPECT_EQ(std::memcmp(e2a, r.e2a_table, 256), 0);
    EXPECT_EQ(std::memcmp(a2e, r.a2e_table, 256), 0);
    EXPECT_EQ(e2a[256], 0xEE);  // only as much as the select needs
    EXPECT_EQ(a2e[256], 0xEE);

    int32_t w[2] = {0, 0};
    // The extension select writes the two words to the two outputs separately.
    z.call(ZK_DEF_READ, ZK_DEF_EXTENSION, &w[0], &w[1]);
    EXPECT_EQ(z.rc, 0);
    EXPECT_EQ(w[0], 0x11223344);
    EXPECT_EQ(w[1], -7);

    // Select 3: the two words, then the file's next record (none here).
    std::vector<uint8_t> next(8 + 2376, 0);
    // The buffer holds the two words in its first eight bytes and a record after them; result 2
    // means the file has no next record.
    z.call(ZK_DEF_READ, ZK_DEF_EXTENSION_NEXT, next.data(), nullptr);
    EXPECT_EQ(z.rc, 2);
    EXPECT_EQ(z.slot, nullptr);
    int32_t first = 0;
    std::memcpy(&first, next.data(), 4);
    EXPECT_EQ(first, 0x11223344);

    // Operation 3 with no open handle answers -1.
    z.call(3, ZK_DEF_WHOLE, whole.data(), nullptr);
    EXPECT_EQ(z.rc, -1);
}

TEST(Zkadef, UpdateThenRewriteReplacesTheRecordThatWasRead)
{
    Installation inst;
    // A second record behind the first: select 3 reads it, and the rewrite
    // still goes to the first.
    Bytes file = inst.get("zark_def.dat");
    // A second record of 0x5A bytes makes it possible to tell which record is read and which is
    // written.
    Bytes second(2376, 0x5A);
    file.insert(file.end(), second.begin(), second.end());
    inst.put("zark_def.dat", file);

    Zkadef z;
    std::vector<uint8_t> out(8 + 2376, 0);
    // An update with select 3 hands out the second record after the eight word bytes and keeps the
    // handle open for the rewrite.
    z.call(ZK_DEF_UPDATE, ZK_DEF_EXTENSION_NEXT, out.data(), nullptr);
    ASSERT_EQ(z.rc, 0);
    ASSERT_NE(z.slot, nullptr);
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), second);

    DefaultsRecord changed = inst.defaults();
    changed.show = 1;
    // The rewrite closes the handle and writes the first record, not the second one just read.
    z.call(ZK_DEF_REWRITE, 0, &changed, nullptr);
    EXPECT_EQ(z.rc, 0);
    EXPECT_EQ(z.slot, nullptr);
    const Bytes after = inst.get("zark_def.dat");
    // The file keeps both records; only offset 16 of the first changes, and the second stays 0x5A
    // throughout.
    ASSERT_EQ(after.size(), 2 * 2376u);
    EXPECT_EQ(get32(after, 16), 1u);
    EXPECT_EQ(Bytes(after.begin() + 2376, after.end()), second);

    // A rewrite without an open handle does nothing.
    DefaultsHandle *none = nullptr;
    int32_t rc = 0;
    int32_t op = ZK_DEF_REWRITE;
    int32_t sel = 0;
    // Called directly with a null handle; the rewrite answers -1.
    zkadef(&none, &rc, &op, &sel, &changed, nullptr);
    EXPECT_EQ(rc, -1);
}

TEST(Zkadef, MissingOrShortFiles)
{
    {
        // Without a defaults file a whole-record read answers 53.
        Installation inst(true, false);
        Zkadef z;
        DefaultsRecord r;
        z.call(ZK_DEF_READ, ZK_DEF_WHOLE, &r, nullptr);
        EXPECT_EQ(z.rc, 53);
    }
    Installation inst;
    // A 100-byte file is shorter than a record: the update fails and leaves no handle open.
    inst.put("zark_def.dat", Bytes(100, 1));
    Zkadef z;
    DefaultsRecord r;
    z.call(ZK_DEF_UPDATE, ZK_DEF_WHOLE, &r, nullptr);
    EXPECT_NE(z.rc, 0);
    EXPECT_EQ(z.slot, nullptr);
}

// A seeded run of defaults commands over the keyword table: every keyword
// the command takes, with the words of its value table, numbers in and out
// of range, delimiters, names and table entries. Whatever the command
// writes, the record passes the check of every field (zkadef reads it
// without finding it damaged), so a run takes what was stored.
TEST(DefaultsCommand, WhatItStoresIsNeverTakenForDamage)
{
    Installation inst;
    // A fixed seed makes each run pick the same texts every time.
    std::mt19937 rng(20240515);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const auto number = [&]() -> std::string {
        // The edges sit at the limits seen in the case table, such as recsize 79 and 80,
        // maxrecords 4095 and 4096, size 32760 and 32761, and maxbuffer 2621440 and 2621441, with
        // both sides given.
        static const int64_t kEdges[] = {-1, 0, 1, 64, 79, 80, 255, 256, 2560, 2561, 4095, 4096,
                                         32760, 32761, 65536, 2621440, 2621441, 99999999};
        // Half the time an edge is used, otherwise a number from -1000 to 2998999 (rng() % 3000000
        // minus 1000).
        return pick(2) == 0 ? std::to_string(kEdges[pick(static_cast<int>(std::size(kEdges)))])
                            : std::to_string(static_cast<int64_t>(rng() % 3000000) - 1000);
    };
    const auto hex = [&](int digits) {
        // 'g' is not a hex digit, so some values are meant to be refused; sizeof minus one leaves
        // the terminator out of the 23 choices.
        static const char kDigits[] = "0123456789abcdefABCDEFg";
        std::string t;
        for (int i = 0; i < digits; ++i) t += kDigits[pick(static_cast<int>(sizeof kDigits - 1))];
        return t;
    };
    // The value of a keyword that reads its value from the text.
    const auto text_value = [&](int32_t slot) -> std::string {
        switch (slot) {
        // Two or four hex digits, that is, a delimiter of one or two bytes.
        case ZK_SLOT_INDELIM: case ZK_SLOT_OUTDELIM: case ZK_SLOT_RECDELIM: return hex(pick(2) == 0 ? 2 : 4);
        case ZK_SLOT_INSIZE: case ZK_SLOT_OUTSIZE: case ZK_SLOT_RECSIZE: case ZK_SLOT_MAXBUFFER:
        case ZK_SLOT_MAXRECORDS: return number();
        case ZK_SLOT_PAD_CHAR: return hex(2);
        case ZK_SLOT_ASCII_EBCDIC: case ZK_SLOT_EBCDIC_ASCII: return hex(2) + ":" + hex(2);
        case ZK_SLOT_TRANSLATE: {
            static const char *const kWords[] = {"a/e", "e/a", "none", "A/E", "table.bin"};
            return kWords[pick(5)];
        }
        default: {
            // The names include a blank in a path and NONEsuch, a name that begins with none but
            // is not the word.
            static const char *const kNames[] = {"none", "out.zrk", "/tmp/a b", "NONEsuch", "x"};
            return kNames[pick(5)];
        }
        }
    };
    int accepted = 0;
    for (int run = 0; run < 150; ++run) {
        std::string text;
        // One to four keywords per text; a skipped password can leave the text shorter, or empty.
        const int given = 1 + pick(4);
        for (int k = 0; k < given; ++k) {
            // Row 0 of kwtable is never picked; the pick covers rows 1 to ZK_KEYWORDS.
            const KeywordRow &row = kwtable[1 + pick(ZK_KEYWORDS)];
            // A password is never accepted as a default (82), so it would only add refusals.
            if (row.slot == ZK_SLOT_PASSWORD) continue;
            if (!text.empty()) text += ',';
            text += row.name;
            // Row 0 of a value table holds the number of words in its minimum field, and one of
            // rows 1 to that number is picked.
            if (row.table != nullptr) text += std::string("=") + row.table[1 + pick(row.table[0].minimum)].name;
            else if (row.value == ZK_PARAM_UNSET) text += "=" + text_value(row.slot);
        }
        const Dflt d = dflt(text);
        // A refused command writes nothing, so there is nothing new to check.
        if (d.rc != 0) continue;
        ++accepted;
        DefaultsRecord r{};
        Zkadef z;
        // Commands build on each other in the same installation, so each accepted state is read
        // back whole and must not be taken for damage.
        z.call(ZK_DEF_READ, ZK_DEF_WHOLE, &r, nullptr);
        ASSERT_EQ(z.rc, 0) << text;
    }
    // The run is no run of refusals.
    EXPECT_GT(accepted, 40);
}

// ---- set_defaults and load_codetable ------------------------------------

struct RunCell {
    // The control block is value-initialised and owned here; cell is the raw pointer whose address
    // the run functions take.
    std::unique_ptr<UtilityControl> u{new UtilityControl{}};
    UtilityControl *cell = u.get();
};

TEST(SetDefaults, LoadsTheRunFromTheFile)
{
    Installation inst;
    DefaultsRecord r = inst.defaults();
    // method 3 with security 2 comes out below as mode 0x23.
    r.method = 3;
    r.security = 2;
    r.option = 0xF7;
    r.in_delim = 0x0100000A;
    zk_name_set(&r.zarkin_name, "in.txt", 6);
    inst.put_defaults(r);
    RunCell run;
    EXPECT_EQ(set_defaults(&run.cell), 0);
    const UtilityControl &u = *run.u;
    EXPECT_EQ(u.mode, 0x23);
    EXPECT_EQ(u.direction, 1);
    EXPECT_EQ(u.show, 3);
    EXPECT_EQ(u.header, 1);
    EXPECT_EQ(u.fileinfo, 1);
    EXPECT_EQ(u.charset, 1);
    EXPECT_EQ(u.maxrecords, 4095);
    EXPECT_EQ(u.maxbuffer, 65536);
    EXPECT_EQ(u.option, 0xF7);
    EXPECT_EQ(u.in_delim, 0x0100000A);
    // The values not changed above come from the shipped record: record size 32760 and record
    // format 3.
    EXPECT_EQ(u.zf_recsize, 32760);
    EXPECT_EQ(u.in_recformat, 3);
    EXPECT_EQ(std::string(u.zarkin_name.text), "in.txt");
    EXPECT_EQ(u.zarkin_name.len, 6);
    EXPECT_FALSE(zk_name_is_set(&u.parfile_name));
    EXPECT_FALSE(zk_name_is_set(&u.log_name));
    // The shipped record names no translation, so the run has none.
    EXPECT_EQ(u.translation, 0);
    // The exk10 name is left in the unset form: a zero followed by a blank.
    EXPECT_EQ(u.exk10_name[0], 0);
    EXPECT_EQ(u.exk10_name[1], ' ');
}

TEST(SetDefaults, TranslationNamesGiveTheirKind)
{
    const std::vector<std::tuple<std::string, int, bool>> cases = {
        {"a/e", 1, false}, {"e/a", 2, false}, {"A/E", 1, true}, {"table.bin", 1, true}};
    for (const auto &[name, kind, keeps_name] : cases) {
        Installation inst;
        DefaultsRecord r = inst.defaults();
        zk_name_set(&r.translate_name, name.data(), static_cast<int32_t>(name.size()));
        inst.put_defaults(r);
        RunCell run;
        set_defaults(&run.cell);
        EXPECT_EQ(run.u->translation, kind) << name;
        EXPECT_EQ(zk_name_is_set(&run.u->translate_name) != 0, keeps_name) << name;
    }
}

// Without a defaults file the run takes the built-in defaults, so a
// parameter file that is not named is not read.
TEST(SetDefaults, WithoutAFileTheRunTakesTheBuiltInDefaults)
{
    Installation inst(true, false);
    RunCell run;
    // -1 is returned and the run still gets the built-in values, as the checks below show.
    std::string err = ztest::stderr_of([&] { EXPECT_EQ(set_defaults(&run.cell), -1); });
    EXPECT_EQ(err, "Can't find defaults file zark_def.dat; the built-in defaults are used\n");
    EXPECT_FALSE(zk_name_is_set(&run.u->parfile_name));
    EXPECT_EQ(run.u->show, 3);
    EXPECT_EQ(run.u->maxrecords, 4095);

    // A 10-byte file exists but is too short, so it is refused with 50 and the built-in values are
    // used.
    inst.put("zark_def.dat", Bytes(10, 0));
    RunCell shortrun;
    err = ztest::stderr_of([&] {
        EXPECT_EQ(static_cast<uint32_t>(set_defaults(&shortrun.cell)), 0x80000000u | 50);
    });
    EXPECT_EQ(err, "Can't read defaults file " + inst.dir() + "/bin/../lib/zark_def.dat" +
                       ": shorter than 2376 bytes; the built-in defaults are used\n");
    EXPECT_FALSE(zk_name_is_set(&shortrun.u->parfile_name));
    EXPECT_EQ(shortrun.u->direction, 1);
}

TEST(LoadCodetable, TablesFromTheDefaultsFileOrATableFile)
{
    Installation inst;
    DefaultsRecord r = inst.defaults();
    // These entries differ from the shipped tables, so the comparisons show the tables came from
    // the file.
    r.a2e_table[0x41] = 0x01;
    r.e2a_table[0xC1] = 0x02;
    inst.put_defaults(r);

    RunCell ae;
    // With no table name, a/e takes a2e_table from the record, names it "a/e" and sets translation
    // to 1.
    ae.u->translation = ZK_XLATE_A2E;
    zk_name_clear(&ae.u->translate_name);
    load_codetable(&ae.cell);
    EXPECT_EQ(ae.u->status, 0);
    EXPECT_EQ(std::memcmp(ae.u->xlate_table, r.a2e_table, 256), 0);
    EXPECT_EQ(std::string(ae.u->translate_name.text), "a/e");
    EXPECT_EQ(ae.u->translation, 1);

    RunCell ea;
    ea.u->translation = ZK_XLATE_E2A;
    zk_name_clear(&ea.u->translate_name);
    load_codetable(&ea.cell);
    EXPECT_EQ(std::memcmp(ea.u->xlate_table, r.e2a_table, 256), 0);
    EXPECT_EQ(std::string(ea.u->translate_name.text), "e/a");
    // e/a also ends with translation 1 once its table has been loaded.
    EXPECT_EQ(ea.u->translation, 1);

    Bytes table(256);
    // A reversed table, byte i holding 255 - i, that no record table matches.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    const std::string path = inst.dir() + "/table.bin";
    fiotest::write_file(path, table);
    RunCell file;
    file.u->translation = ZK_XLATE_A2E;
    zk_name_set(&file.u->translate_name, path.data(), static_cast<int32_t>(path.size()));
    load_codetable(&file.cell);
    EXPECT_EQ(file.u->status, 0);
    EXPECT_EQ(Bytes(file.u->xlate_table, file.u->xlate_table + 256), table);

    // A 10-byte table file fails with EIO added to 0x9F000000.
    fiotest::write_file(path, Bytes(10, 0));
    RunCell shortfile;
    shortfile.u->translation = ZK_XLATE_A2E;
    zk_name_set(&shortfile.u->translate_name, path.data(), static_cast<int32_t>(path.size()));
    load_codetable(&shortfile.cell);
    EXPECT_EQ(static_cast<uint32_t>(shortfile.u->status), 0x9F000000u + EIO);

    RunCell missing;
    missing.u->translation = ZK_XLATE_A2E;
    const std::string none = inst.dir() + "/none.bin";
    zk_name_set(&missing.u->translate_name, none.data(), static_cast<int32_t>(none.size()));
    load_codetable(&missing.cell);
    // A table file that does not exist gives ENOENT added to the same base.
    EXPECT_EQ(static_cast<uint32_t>(missing.u->status), 0x9F000000u + ENOENT);
}

TEST(LoadCodetable, WithoutADefaultsFileTheShippedTablesServe)
{
    // Without a defaults file, the tables come from the built-in arrays.
    Installation inst(true, false);
    RunCell run;
    run.u->translation = ZK_XLATE_E2A;
    zk_name_clear(&run.u->translate_name);
    load_codetable(&run.cell);
    EXPECT_EQ(run.u->status, 0);
    EXPECT_EQ(std::memcmp(run.u->xlate_table, zk_ebcdic_to_latin1, 256), 0);

    // A defaults file the run does not use (short, here): the run took the
    // built-in defaults, and the shipped tables with them.
    inst.put("zark_def.dat", Bytes(10, 0));
    RunCell broken;
    broken.u->translation = ZK_XLATE_A2E;
    zk_name_clear(&broken.u->translate_name);
    load_codetable(&broken.cell);
    EXPECT_EQ(broken.u->status, 0);
    // The short file is not used, so the a2e table is the built-in one.
    EXPECT_EQ(std::memcmp(broken.u->xlate_table, zk_latin1_to_ebcdic, 256), 0);
}

}  // namespace
