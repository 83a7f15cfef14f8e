// The listing of the stored defaults, item by item, and the one-argument
// commands of the program.

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstring>
#include <string>

#include "zark_install.h"
#include "zarkhp.h"
#include "zkupmod.h"

namespace {

using fiotest::Bytes;
using ztest::Installation;
using ztest::stderr_of;

std::string title()
{
    struct utsname u {};
    ::uname(&u);
    return std::string("\nzark 0.1.0 on ") + u.sysname +
           "\nRecord-oriented compression and encryption\n"
           "------------------------------------------------------------\n"
           "  Stored defaults\n"
           "------------------------------------------------------------\n";
}

struct Listed {
    int rc = -99;
    std::string err;
};

Listed list(const char *items)
{
    Listed l;
    // The listing is written to standard error, so it is captured around the call; the lambda
    // keeps the return code, which stays -99 if the call never ran.
    l.err = stderr_of([&] { l.rc = zark_list(items); });
    return l;
}

// The body of a listing: what follows the title, without the last line feed.
std::string body(const Listed &l)
{
    // The listing must start with the same title, built from the host's uname, so only the text
    // after it is compared.
    const std::string t = title();
    EXPECT_EQ(l.err.substr(0, t.size()), t);
    // std::min keeps substr from throwing when the captured text is shorter than the title; the
    // comparison above has already failed in that case.
    std::string b = l.err.substr(std::min(t.size(), l.err.size()));
    EXPECT_FALSE(b.empty());
    if (!b.empty()) b.pop_back();
    return b;
}

// The whole listing of the shipped defaults. Most blocks open with an empty line, while lines such
// as recformat or Encryption follow their block directly.
const std::string kShippedListing =
    "\n  Attributes ........... all\n"
    "\n  Compression\n"
    "\n  Character set ........ ASCII\n"
    "\n  ZARKFILE ............. (not specified)\n"
    "  recformat ... variable\n"
    "\n  Input file ........... (not specified)\n"
    "  inrecformat . stream\n"
    "\n  Output file .......... (not specified)\n"
    "\n  Block buffer ......... 65,536 bytes\n"
    "\n  Records per block .... 4,095\n"
    "\n  Log file ............. (not specified)\n"
    "\n  Method ............... adc\n"
    "  Encryption ........... none\n"
    "\n  Records too long ..... nocut\n"
    "  Trailing blanks ...... nosuppress\n"
    "\n  Parameter file ....... (not specified)\n"
    "\n  Show ................. statistics\n"
    "\n  Translation .......... (not specified)\n";

TEST(Listing, TheShippedDefaultsItemByItem)
{
    Installation inst;
    const Listed l = list("");
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(body(l), kShippedListing);
}

TEST(Listing, NamedItemsInTheirOrderAndUnknownNames)
{
    Installation inst;
    // Named items come out in the order they are named, not in the order of the full listing.
    EXPECT_EQ(body(list("show,mode")),
              "\n  Show ................. statistics\n\n  Method ............... adc\n");
    // Item names are matched regardless of case.
    EXPECT_EQ(body(list("MODE")), "\n  Method ............... adc\n");
    // A lone m is refused, while me already picks the Log file block and par the Parameter file
    // block.
    EXPECT_EQ(body(list("m")), "\nNot valid here: m\n");
    EXPECT_EQ(body(list("me")), "\n  Log file ............. (not specified)\n");
    EXPECT_EQ(body(list("par")), "\n  Parameter file ....... (not specified)\n");
    EXPECT_EQ(body(list("inrec")), "\nNot valid here: inrec\n");
    // inrec is refused, but inrecs gives only the inrecformat line, without the empty line of its
    // block.
    EXPECT_EQ(body(list("inrecs")), "  inrecformat . stream\n");
    // The full word compression is refused, although comp below gives the Compression heading.
    EXPECT_EQ(body(list("compression")), "\nNot valid here: compression\n");
    EXPECT_EQ(body(list("d")), "");  // decompress: shown only when stored
    // The trailing comma adds nothing, and Encryption follows Compression with no empty line
    // between them.
    EXPECT_EQ(body(list("comp,enc,mode,")), "\n  Compression\n  Encryption ........... none\n"
                                            "\n  Method ............... adc\n");
    // An unknown name gets its own Not valid here line between the others, and the return code
    // stays 0.
    const Listed bad = list("Show,bogus,mode");
    EXPECT_EQ(bad.rc, 0);
    EXPECT_EQ(body(bad), "\n  Show ................. statistics\n\nNot valid here: bogus\n"
                         "\n  Method ............... adc\n");
}

TEST(Listing, TranslationTablesOnlyWhenNamed)
{
    Installation inst;
    const std::string b = body(list("ascii_ebcdic"));
    EXPECT_EQ(b.substr(0, 36), "\n  ASCII to EBCDIC table:\n    00:00 ");
    EXPECT_NE(b.find("\n    40:B5   41:C1   42:C2   43:C3\n"), std::string::npos);
    // Two line feeds come from the empty line and the heading. The 64 more are the table rows:
    // four entries a row, 64 × 4 = 256 codes.
    EXPECT_EQ(std::count(b.begin(), b.end(), '\n'), 2 + 64);
    // eb selects the other table, checked by one of its rows.
    EXPECT_NE(body(list("eb")).find("\n    C0:E4   C1:41   C2:42   C3:43\n"), std::string::npos);
    // The tables appear only when named, never in the full listing.
    EXPECT_EQ(kShippedListing.find("table"), std::string::npos);
}

// A stored record with every kind of line the blocks can show.
TEST(Listing, StoredFormatsSizesDelimitersAndExits)
{
    Installation inst;
    DefaultsRecord r = inst.defaults();
    // With direction 0 stored, the decomp item shows the Decompression heading, which the shipped
    // record does not show.
    r.direction = 0;
    r.in_recformat = 16;  // var2b_data
    r.out_recformat = 208;  // asn1
    inst.put_defaults(r);
    EXPECT_EQ(body(list("inrecs,out_f,decomp")),
              "  inrecformat . var2b_data\n  outrecformat  asn1\n\n  Decompression\n");

    r.in_recformat = 1;
    r.in_recsize = 4000;
    r.in_blksize = 800;
    r.in_flag = 1;
    r.in_user_io = 1;
    r.exk10_name[0] = 5;
    std::memcpy(r.exk10_name + 1, "exk10", 5);
    r.out_recformat = 3;
    // The top byte 1 marks a one-byte delimiter, listed as 0x0A. Below, 0x02000D0A marks two
    // bytes, listed as 0x0D0A.
    r.out_delim = 0x0100000A;
    r.exd10_name[0] = 32;  // 32 characters: the length byte equals a blank
    std::memset(r.exd10_name + 1, 'x', 32);
    r.zarkfile_recformat = 1;
    r.zarkfile_recsize = 32760;
    r.zarkfile_blksize = 4096;
    r.zarkfile_flag = 1;
    r.zarkfile_user_io = 1;
    inst.put_defaults(r);
    // One item name lists its whole file block. Block sizes are printed without thousands
    // separators (4096), while record sizes have them (32,760).
    EXPECT_EQ(body(list("inrecsize,outrecdelim,format")),
              "  Input block size ..... 800\n"
              "  inrecformat . fix\n"
              "  Input record size .... 4,000\n"
              "  Flag ................. set\n"
              "  Read or written by the user I/O module\n"
              "  Read exit ............ exk10\n"
              "  outrecformat  stream\n"
              "  Output delimiter ..... 0x0A\n"
              "  Write exit ........... " + std::string(32, 'x') + "\n"
              "  Block size ........... 4096\n"
              "  recformat ... fix\n"
              "  Record size .......... 32,760\n"
              "  Flag ................. set\n"
              "  Read or written by the user I/O module\n");

    r.in_recformat = 3;
    r.in_blksize = 0;
    r.in_delim = 0x02000D0A;
    r.in_flag = 0;
    r.in_user_io = 0;
    r.exk10_name[0] = 0;
    r.out_recformat = 1;
    r.out_recsize = 80;
    r.pad_given = 1;
    r.pad_char = 0x40;
    r.exd10_name[0] = 0;
    // Stored as 0xFD, the option lists as cut with nosuppress; 0xF7 further on lists as nocut with
    // suppress.
    r.option = 0xFD;
    // show 4 lists as errors and security 2 as AES-128.
    r.show = 4;
    r.security = 2;
    zk_name_set(&r.log_name, "run.log", 7);
    inst.put_defaults(r);
    EXPECT_EQ(body(list("inrecdelim,outrecsize,option,show,encryption,messages")),
              "  inrecformat . stream\n"
              "  Input delimiter ...... 0x0D0A\n"
              "  outrecformat  fix\n"
              "  Output record size ... 80\n"
              "  Pad character ........ 0x40\n"
              "\n  Records too long ..... cut\n"
              "  Trailing blanks ...... nosuppress\n"
              "\n  Show ................. errors\n"
              "  Encryption ........... AES-128\n"
              "\n  Log file ............. run.log\n");

    r.out_recformat = 216;  // asn1_blk
    r.out_blksize = 2048;
    // A var_4b input adds the line saying that the length field is part of each record.
    r.in_recformat = 72;    // var_4b_in
    r.option = 0xF7;
    inst.put_defaults(r);
    EXPECT_EQ(body(list("out_format,in_format,option")),
              "  outrecformat  asn1_blk\n"
              "  Output block size .... 2048\n"
              "  inrecformat . var_4b\n"
              "  The length field is part of each record\n"
              "\n  Records too long ..... nocut\n"
              "  Trailing blanks ...... suppress\n");
}

// A missing data file is named on standard error (standard output stays
// empty) and its code returned.
TEST(Listing, MissingFilesAreNamedAndReportedByTheirCodes)
{
    // ZARK_PATH names the installation: the line names the lib directory
    // tried there.
    std::string lib;
    // The Installation is built with or without its message and defaults files. lib captures the
    // expected directory text, which contains that installation's path.
    const auto listed = [&lib](bool messages, bool defaults) {
        Installation inst(messages, defaults);
        lib = inst.dir() + "/bin/../lib ($ZARK_PATH)\n";
        Listed l;
        // Standard output must stay empty; the whole report goes to standard error.
        const std::string out = ztest::stdout_of([&] { l = list(""); });
        EXPECT_EQ(out, "");
        return l;
    };
    // Only the defaults file is missing here.
    Listed l = listed(true, false);
    EXPECT_EQ(l.rc, 53);
    EXPECT_EQ(l.err, "zark_def.dat not found in " + lib);
    // Only the message file is missing here.
    l = listed(false, true);
    EXPECT_EQ(l.rc, 53);
    EXPECT_EQ(l.err, "zark_msg.dat not found in " + lib);
    // With both files missing, only the defaults file is named.
    l = listed(false, false);
    EXPECT_EQ(l.rc, 53);
    EXPECT_EQ(l.err, "zark_def.dat not found in " + lib);

    Installation inst;
    // A defaults file of 100 zero bytes exists but is shorter than the 2376 bytes required, so the
    // read fails instead of the open.
    inst.put("zark_def.dat", Bytes(100, 0));
    l = list("");
    // A damaged file: 50 (not 1, the code of a record cut), named.
    EXPECT_EQ(static_cast<uint32_t>(l.rc), 0x80000000u | 50);
    // The message gives the full path tried and the required size.
    EXPECT_EQ(l.err, "Can't read defaults file " + inst.dir() + "/bin/../lib/zark_def.dat" + ": shorter than 2376 bytes\n");
}

// ---- The program's one-argument commands ---------------------------------

TEST(Program, ListsAndSetsStoredDefaults)
{
    Installation inst;
    // run_zark runs the program itself against this installation directory, and its error text
    // must equal the in-process listing plus one line feed.
    ztest::Run r = ztest::run_zark({"-list"}, inst.dir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, title() + kShippedListing + "\n");
    // LIST= in capitals with item names works like zark_list with the same names.
    r = ztest::run_zark({"LIST=show,mode"}, inst.dir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, title() + "\n  Show ................. statistics\n\n  Method ............... adc\n\n");

    // +def= writes the stored record without output: mode=adc is stored as method 3 and show=all
    // as show 1.
    r = ztest::run_zark({"+def=mode=adc,show=all"}, inst.dir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(inst.defaults().method, 3);
    EXPECT_EQ(inst.defaults().show, 1);

    // A password can't be a default. The command ends with 82, and the message masks the value
    // with asterisks.
    r = ztest::run_zark({"-def=password=geheim"}, inst.dir());
    EXPECT_EQ(r.status, 82);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't be set as default: password=********\n");
}

TEST(Program, ExitStatusOfTheCommands)
{
    // Message file present, defaults file missing.
    Installation inst(true, false);
    ztest::Run r = ztest::run_zark({"-def=show=all"}, inst.dir());
    // Setting defaults without the defaults file ends with 255 and a shorter message, while the
    // listing (-lis also works) ends with 53 and names the directory tried.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't find defaults file zark_def.dat\n");
    r = ztest::run_zark({"-lis"}, inst.dir());
    EXPECT_EQ(r.status, 53);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zark_def.dat not found in " + inst.dir() + "/bin/../lib ($ZARK_PATH)\n");
}

}  // namespace
