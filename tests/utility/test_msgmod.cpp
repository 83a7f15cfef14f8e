// The message module: the shipped message file against the catalogue, the
// message file calls, the words for a return code, the final message in
// English and German, checked formatting of texts from the file, digit
// grouping and the statistics lines.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "zark_e2e.h"
#include "zark_install.h"

namespace {

using fiotest::Bytes;
using ztest::Installation;
using ztest::Messages;
using ztest::stderr_of;
using zark::msg::Arg;

// Returns record n of a message file as a string. Each record is 80 bytes and is cut at its first
// zero byte, or kept whole when it has none. For example, n=2 reads bytes 160 to 239.
std::string record(const Bytes &file, int n)
{
    const char *p = reinterpret_cast<const char *>(file.data()) + n * 80;
    return std::string(p, strnlen(p, 80));
}

// Before msgload runs, the buffer is filled with '#' and rc is set to -99. Any byte or return code
// that msgload leaves unset then shows up in the result rather than whatever was on the stack.
// strnlen keeps an unterminated buffer inside its size.
std::string load(MsgHandle **slot, int64_t n, int32_t *rc_out = nullptr)
{
    char buf[ZK_MSG_BUFFER];
    std::memset(buf, '#', sizeof buf);
    int32_t rc = -99;
    msgload(slot, &rc, buf, n);
    if (rc_out != nullptr) *rc_out = rc;
    return std::string(buf, strnlen(buf, sizeof buf));
}

// Captures what msg_final writes to standard error. A null token and English (german = 0) are the
// defaults.
std::string final_message(MsgHandle **slot, int32_t code, const char *token = nullptr, int german = 0)
{
    return stderr_of([&] { msg_final(slot, code, token, german); });
}

// ---- The shipped file ------------------------------------------------

TEST(ShippedMessages, EveryTextFitsTheArgumentsOfItsNumber)
{
    // The shipped file holds 401 records of 80 bytes. Record 0 holds the language, and records 1
    // to 400 hold the texts.
    const Bytes file = ztest::shipped("zark_msg.dat");
    ASSERT_EQ(file.size(), 401u * 80u);
    EXPECT_EQ(record(file, 0), "EN");
    for (int n = 1; n <= 400; ++n) {
        const std::string text = record(file, n);
        EXPECT_EQ(zark::msg::check_text(n, text), nullptr) << n << ": " << text;
        // A text either fills all 80 bytes or ends with a line feed; anything shorter without one
        // fails here.
        EXPECT_TRUE(text.size() == 80 || (!text.empty() && text.back() == '\n')) << n;
        if (zark::msg::in_catalogue(n) || zark::msg::is_return_code(n)) {
            // A text starting with "Code " counts as having no words of its own. Numbers in the
            // catalogue, and numbers used as return codes, must not have such a text.
            EXPECT_NE(text.rfind("Code ", 0), 0u) << n << " has a text of its own";
        }
    }
    // The numbers every layer answers with are worded.
    for (int n : {1, 2, 6, 25, 29, 31, 43, 53, 60, 73, 81, 82, 90, 105, 271, 272, 351, 359, 360})
        EXPECT_TRUE(zark::msg::is_return_code(n)) << n;
}

TEST(MessageChecker, RefusesConversionsThatDoNotFitTheCatalogue)
{
    using zark::msg::check_text;
    // Number 120 takes exactly one string. A single %s passes; a %d, a second %s, no conversion,
    // %n, a * width, or a text longer than 80 characters is refused.
    EXPECT_EQ(check_text(120, "  Records %s\n"), nullptr);
    EXPECT_NE(check_text(120, "  Records %d\n"), nullptr);
    EXPECT_NE(check_text(120, "  Records %s %s\n"), nullptr);
    EXPECT_NE(check_text(120, "  Records\n"), nullptr);       // an argument is missing
    EXPECT_NE(check_text(120, "  Records %n%s\n"), nullptr);
    EXPECT_NE(check_text(120, "  Records %*s\n"), nullptr);
    EXPECT_NE(check_text(120, std::string(81, 'x')), nullptr);
    // Number 125 takes integers, and a text may use fewer of them than the catalogue gives.
    EXPECT_EQ(check_text(125, "%d s\n"), nullptr);            // the second int may be left out
    EXPECT_EQ(check_text(125, "%d.%d s\n"), nullptr);
    EXPECT_EQ(check_text(126, "zark %d.%d.%d on %s\n"), nullptr);
    EXPECT_NE(check_text(126, "zark %s on %d.%d.%d\n"), nullptr);
    EXPECT_EQ(check_text(124, "saved %s %%\n"), nullptr);
    // Number 127 is printed without formatting, so even an escaped %% is refused there.
    EXPECT_NE(check_text(127, "100%% sure\n"), nullptr);      // printed as it stands: no '%'
    EXPECT_EQ(check_text(81, "Unknown keyword: %s\n"), nullptr);
    EXPECT_EQ(check_text(31, "File not found\n"), nullptr);
    EXPECT_NE(check_text(31, "File %d not found\n"), nullptr);
    EXPECT_NE(check_text(81, "%s and %s\n"), nullptr);
    // Number 39 is shown without arguments, so any conversion in its text is refused.
    EXPECT_NE(check_text(39, "Bad name %s\n"), nullptr);      // shown without arguments
}

// ---- Formatting texts from a file ---------------------------------------

struct FormatCase {
    std::string text;
    std::vector<Arg> args;
    std::string out;
    // This is format's return value. When it is false, the expected output is the text copied
    // unchanged.
    bool formatted;
};

TEST(MessageFormat, UsesATextAsFormatOnlyWhenItsConversionsFitTheArguments)
{
    // A text is used as a format only when each conversion, in order, matches the kind of its
    // argument; extra arguments are ignored. %n, * widths, positional %1$, %f, %p, %ls, a width of
    // 1000, a run of thirty zeros and a trailing lone % all leave the text verbatim and make
    // format return false.
    const std::vector<FormatCase> cases = {
        {"n=%d s=%s\n", {Arg(7), Arg("x")}, "n=7 s=x\n", true},
        {"%02X:%02X", {Arg(10), Arg(255)}, "0A:FF", true},
        {"%-5s|%5d|%.2s", {Arg("ab"), Arg(-3), Arg("xyz")}, "ab   |   -3|xy", true},
        {"%ld %lu %lld", {Arg(-1), Arg(5), Arg(6)}, "-1 5 6", true},
        {"100%%", {}, "100%", true},
        {"only %s", {Arg("a"), Arg(1)}, "only a", true},          // fewer conversions than arguments
        {"plain", {}, "plain", true},
        {"%d", {Arg("x")}, "%d", false},                          // kind differs
        {"%s %s", {Arg("x")}, "%s %s", false},                    // more conversions than arguments
        {"%n%s", {Arg("x")}, "%n%s", false},
        {"%*d", {Arg(1), Arg(2)}, "%*d", false},
        {"%1$s", {Arg("x")}, "%1$s", false},
        {"%f", {Arg(1)}, "%f", false},
        {"%p", {Arg("x")}, "%p", false},
        {"%ls", {Arg("x")}, "%ls", false},
        {"%1000d", {Arg(1)}, "%1000d", false},
        {"%05d|%-+4d", {Arg(42), Arg(7)}, "00042|+7  ", true},
        {"%" + std::string(30, '0') + "d", {Arg(1)}, "%" + std::string(30, '0') + "d", false},
        {"50%", {}, "50%", false},
    };
    for (const FormatCase &c : cases) {
        // The area is prefilled with '#'. Reading it back as a C string therefore only matches
        // when format wrote a terminator.
        std::vector<char> out(128, '#');
        EXPECT_EQ(zark::msg::format(out, c.text, c.args), c.formatted) << c.text;
        EXPECT_EQ(std::string(out.data()), c.out) << c.text;
    }
    // The output is cut to its area and always terminated.
    std::vector<char> small(6, '#');
    // A 6-byte area keeps 5 characters plus the terminator, so "abcdefgh" becomes "abcde".
    zark::msg::format(small, "%s", std::vector<Arg>{Arg("abcdefgh")});
    EXPECT_EQ(std::string(small.data()), "abcde");
}

// ---- msgopn, msgload, msgcls ---------------------------------------------

TEST(MessageFile, OpenRefusesBadArgumentsAndMissingFiles)
{
    // The slot starts out non-null, so the test can see that msgopn clears it on failure. Mode 3
    // is refused with -1.
    MsgHandle *slot = reinterpret_cast<MsgHandle *>(0x1);
    int32_t rc = 0;
    int32_t mode = 3;
    int32_t hi = 400, lo = 0;
    msgopn(&slot, &rc, &mode, nullptr, nullptr, &hi, &lo);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(slot, nullptr);

    mode = 0;
    // A 264-character file name is refused with -1. A named file that does not exist gives 45.
    const std::string longname(264, 'n');
    msgopn(&slot, &rc, &mode, nullptr, longname.c_str(), &hi, &lo);
    EXPECT_EQ(rc, -1);
    msgopn(&slot, &rc, &mode, nullptr, "/nonexistent/zark_msg.dat", &hi, &lo);
    EXPECT_EQ(rc, 45);
    EXPECT_EQ(slot, nullptr);

    // Not found: the hint goes to standard error (standard output may carry
    // a run's data).
    Installation none(false, true);
    // With this installation no message file is found. msgopn answers 53 and writes only the hint
    // to standard error, naming the searched bin/../lib directory and $ZARK_PATH; standard output
    // stays empty.
    std::string err;
    const std::string out =
        ztest::stdout_of([&] { err = stderr_of([&] { msgopn(&slot, &rc, &mode, nullptr, nullptr, &hi, &lo); }); });
    EXPECT_EQ(rc, 53);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "zark_msg.dat not found in " + none.dir() + "/bin/../lib ($ZARK_PATH)\n");

    // A bad slot: -1 from every call, nothing touched.
    MsgHandle fake{};
    // A zeroed handle that msgopn never returned makes msgload and msgcls answer -1. msgload
    // leaves the buffer as it was.
    MsgHandle *bad = &fake;
    char buf[ZK_MSG_BUFFER] = "untouched";
    msgload(&bad, &rc, buf, 1);
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(buf, "untouched");
    msgcls(&bad, &rc);
    EXPECT_EQ(rc, -1);
}

TEST(MessageFile, LoadsRecordsAndTheFallbackText)
{
    Installation inst;
    const std::string full(80, 'F');
    // The built file holds texts at 348 to 350, a full 80-character record at 7, and at 8 a "%s"
    // followed by zero bytes.
    inst.put("zark_msg.dat", ztest::message_file("EN", {{348, "nine hundred\n"}, {349, "text 349\n"},
                                                        {350, "text 350\n"}, {7, full},
                                                        {8, std::string("%s") + std::string(78, '\0')}}));
    Messages m;
    int32_t rc = 0;
    // Numbers 999, 998 and 900 are read from records 350, 349 and 348, as the three loads show.
    EXPECT_EQ(load(&m.slot, 999, &rc), "text 350\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(load(&m.slot, 998), "text 349\n");
    EXPECT_EQ(load(&m.slot, 900), "nine hundred\n");
    // A number with no record of its own gives "Meldung <n>" with rc 0. The same holds for -1,
    // while 0 gives the language record.
    EXPECT_EQ(load(&m.slot, 401, &rc), "Meldung 401\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(load(&m.slot, -1), "Meldung -1\n");
    EXPECT_EQ(load(&m.slot, 0), "EN");
    EXPECT_EQ(load(&m.slot, 7), full + "\n");  // 80 characters: the line feed is added
    // A single string conversion followed by zero bytes prints its argument
    // without a line feed.
    EXPECT_EQ(stderr_of([&] { zark::msg::show(&m.slot, msgbuf, 8, {"arg"}); }), "arg");
    // A successful close answers 0 and sets the caller's slot to null.
    msgcls(&m.slot, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(m.slot, nullptr);
}

TEST(MessageFile, ARecordThatCannotBeReadGivesTheFallbackNotAStaleText)
{
    Installation inst;
    const Bytes whole = ztest::message_file("EN", {});
    // The file is cut to 100 whole records, so record 99 is the last one that can be read.
    inst.put("zark_msg.dat", Bytes(whole.begin(), whole.begin() + 100 * 80));
    Messages m;
    int32_t rc = 0;
    // Record 99 reads normally. Record 200 lies past the end and gives the fallback with rc 45,
    // not the text of record 99 still in a buffer.
    EXPECT_EQ(load(&m.slot, 99, &rc), "Code 99\n");
    EXPECT_EQ(load(&m.slot, 200, &rc), "Meldung 200\n");
    EXPECT_EQ(rc, 45);
}

// A read of the open file that fails (here its descriptor reads a
// directory: EISDIR) is the file's error, never a text the file lacks:
// msgload answers 45 with the system's words in place of "Meldung <n>",
// show leaves the text out, and the final message names the file and why
// (it said "Meldung <n>", or the code's text as "Meldung").
TEST(MessageFile, AFileThatCannotBeReadIsNamedWithTheSystemsError)
{
    Installation inst;
    Messages m;
    // The installation directory is opened and duplicated onto the message stream's descriptor.
    // Every later read of the stream then fails with EISDIR.
    const int dir = ::open(inst.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_GE(::dup2(dir, ::fileno(m.slot->stream)), 0);
    ::close(dir);
    const std::string words = std::strerror(EISDIR);
    int32_t rc = 0;
    // The failed read answers ZK_RC_MSG_READ with the file's name and the system's words.
    // read_error keeps the errno.
    EXPECT_EQ(load(&m.slot, 108, &rc), "zark_msg.dat: " + words + "\n");
    EXPECT_EQ(rc, ZK_RC_MSG_READ);
    EXPECT_EQ(zark::msg::read_error(&m.slot), EISDIR);
    // While the read error stands, show prints nothing for message 122.
    EXPECT_EQ(stderr_of([&] { zark::msg::show(&m.slot, msgbuf, 122, {"12"}); }), "");
    // The file as it was opened (the message file the lookup found).
    const std::string file = inst.dir() + "/bin/../lib/zark_msg.dat";
    // substr(5, size - 7) strips the leading "\n>>> " (5 characters) and the trailing "\n\n" (2).
    // For both 33 and -1, what remains must name the file after the system's words.
    for (const int32_t code : {33, -1}) {
        const std::string said = final_message(&m.slot, code);
        ASSERT_TRUE(said.starts_with("\n>>> ") && said.ends_with("\n\n")) << said;
        EXPECT_TRUE(e2e::names_file(said.substr(5, said.size() - 7), words + ": ", file)) << said;
    }
    // A file that reads again after its close and open names nothing.
    msgcls(&m.slot, &rc);
    Messages again;
    EXPECT_EQ(zark::msg::read_error(&again.slot), 0);
    EXPECT_EQ(load(&again.slot, 33), "File organisation not supported\n");
}

// ---- put_zkmsg and file_id --------------------------------------------

TEST(PutZkmsg, WordsCodesOfEveryKind)
{
    Installation inst;
    // Captures what put_zkmsg writes to standard error for a code.
    auto put = [](int32_t code) { return stderr_of([&] { put_zkmsg(&code); }); };
    EXPECT_EQ(put(0), "");
    // The class in the top bits is dropped: 0xE0000021 words the same as 0x21, which is 33.
    EXPECT_EQ(put(static_cast<int32_t>(0xE0000021)), "File organisation not supported\n");
    EXPECT_EQ(put(0x21), "File organisation not supported\n");
    // 0x0F in the top byte marks a system error. The low bits are then worded by strerror, as with
    // 2 here and 255 below.
    EXPECT_EQ(put(0x0F000002), std::string(std::strerror(2)) + "\n");
    EXPECT_EQ(put(-1), "Not possible (-1): no memory, a handle not valid, or the call refused\n");
    EXPECT_EQ(put(411), "Record interface: zrkcls before zrkflu, nothing more was written (411)\n");
    EXPECT_EQ(put(static_cast<int32_t>(0x0F0000FFu)), std::string(std::strerror(255)) + "\n");
    // Number 81 takes a token; put_zkmsg has none, so the %s comes out empty.
    EXPECT_EQ(put(81), "Unknown keyword: \n");
    EXPECT_EQ(put(998), "Internal error: unexpected condition\n");
    EXPECT_EQ(put(1000), "Meldung 1000\n");
    // put_zkmsg leaves the caller's code as it was.
    int32_t kept = static_cast<int32_t>(0xA0000022);
    put_zkmsg(&kept);
    EXPECT_EQ(kept, static_cast<int32_t>(0xA0000022));
}

TEST(PutZkmsg, WithoutAMessageFileFallsBackToTheCode)
{
    // Without a message file, the hint is followed by "Fehler" and the number with its class
    // dropped: 0xE0000021 gives 33. Nothing goes to standard output.
    Installation inst(false, true);
    int32_t code = static_cast<int32_t>(0xE0000021);
    std::string err;
    const std::string out = ztest::stdout_of([&] { err = stderr_of([&] { put_zkmsg(&code); }); });
    EXPECT_EQ(err, "zark_msg.dat not found in " + inst.dir() + "/bin/../lib ($ZARK_PATH)\nFehler 33\n");
    EXPECT_EQ(out, "");
}

TEST(FileId, NamesTheFileOfEveryClassAndStripsTheClass)
{
    // Each case is input code, file id and code after the call. For example, 0xF0000190 gives id
    // 110 and leaves 400, and 0x80000035 gives 270 and leaves 0x35. A class with nothing below it
    // (0xA0000000, 0x80000000), 0xFFFFFFFF, zero, a plain number, or an unknown top byte such as
    // 0x9F gives id 0 and leaves the code unchanged.
    const std::vector<std::tuple<uint32_t, int, uint32_t>> cases = {
        {0xA0000021, 113, 0x21},       {0xAFFFFFFF, 113, 0x0FFFFFFF}, {0xE0000001, 112, 1},
        {0xF0000190, 110, 400},        {0xFFFFFFFE, 110, 0x0FFFFFFE}, {0xC000000D, 114, 13},
        {0xD0000002, 115, 2},          {0x80000035, 270, 0x35},       {0x80000000, 0, 0x80000000},
        {0xFFFFFFFF, 0, 0xFFFFFFFF},   {0, 0, 0},                     {0x21, 0, 0x21},
        {0x7000002E, 0, 0x7000002E},   {0x9F000002, 0, 0x9F000002},   {0xA0000000, 0, 0xA0000000},
    };
    // file_id writes the code with its class stripped back through the pointer.
    for (const auto &[in, id, out] : cases) {
        int32_t code = static_cast<int32_t>(in);
        EXPECT_EQ(file_id(&code), id) << std::hex << in;
        EXPECT_EQ(static_cast<uint32_t>(code), out) << std::hex << in;
    }
}

// ---- The final message --------------------------------------------------

TEST(FinalMessage, EnglishTexts)
{
    Installation inst;
    Messages m;
    // The installation's English file gives language 0.
    EXPECT_EQ(msg_language(&m.slot), 0);
    EXPECT_EQ(final_message(&m.slot, 998), "\n>>> Internal error: unexpected condition\n\n");
    EXPECT_EQ(final_message(&m.slot, 999), "\n>>> Unexpected error\n\n");
    // The record interface's refusals (above 400) and -1 have texts of
    // their own; a number no layer gives is an unknown error.
    EXPECT_EQ(final_message(&m.slot, 401), "\n>>> Record interface: zrkopd refused, it comes right after zrkopn (401)\n\n");
    // 0xF000019A loses its class and leaves 0x19A, which is 410.
    EXPECT_EQ(final_message(&m.slot, static_cast<int32_t>(0xF000019Au)),
              "\n>>> Record interface: zrkflu refused, no record or header since the open (410)\n\n");
    EXPECT_EQ(final_message(&m.slot, -1), "\n>>> Not possible (-1): no memory, a handle not valid, or the call refused\n\n");
    // A number with no text gives the unknown-error block with its extra line feeds.
    EXPECT_EQ(final_message(&m.slot, 1000), "\n>>> \nUnknown Error: 1000\n\n\n\n");
    EXPECT_EQ(final_message(&m.slot, static_cast<int32_t>(0xF000001F)), "\n>>> Not found:\n\n");
    EXPECT_EQ(final_message(&m.slot, 81, "bogus"), "\n>>> Unknown keyword: bogus\n\n");
    EXPECT_EQ(final_message(&m.slot, 105, "in.txt"), "\n>>> Input file ends inside a record: in.txt\n\n");
    // Class C with the system mark 0x0F words errno 2.
    EXPECT_EQ(final_message(&m.slot, static_cast<int32_t>(0xCF000002)),
              std::string("\n>>> ") + std::strerror(2) + "\n\n");
    // No number to word (0, or a class alone) is an unknown error, not the
    // language record.
    EXPECT_EQ(final_message(&m.slot, 0), "\n>>> \nUnknown Error: 0000\n\n\n\n");
    // A class alone is shown as a signed decimal: 0x80000000 gives -2147483648.
    EXPECT_EQ(final_message(&m.slot, static_cast<int32_t>(0x80000000)),
              "\n>>> \nUnknown Error: -2147483648\n\n\n\n");
    // At most 79 characters of a long token.
    const std::string longer = final_message(&m.slot, 82, std::string(200, 'v').c_str());
    EXPECT_EQ(longer, "\n>>> Value not valid: " + std::string(79 - 17, 'v') + "\n\n");
    EXPECT_EQ(std::string(msgtxt).size(), 79u);
}

// A system error names the file it concerns (the token): a long name is cut
// at its front so that its end (the file's own name) stays.
TEST(FinalMessage, ASystemErrorNamesItsFile)
{
    Installation inst;
    Messages m;
    // This is class A with the system mark and ENOSPC in the low bits.
    const auto enospc = static_cast<int32_t>(0xAF000000u | ENOSPC);
    const std::string words = std::strerror(ENOSPC);
    EXPECT_EQ(final_message(&m.slot, enospc, "out.txt"), "\n>>> " + words + ": out.txt\n\n");
    // An empty token prints the system's words alone, with no colon.
    EXPECT_EQ(final_message(&m.slot, enospc, ""), "\n>>> " + words + "\n\n");
    // The name is 114 characters long. The shown text is cut at its front to a 79-character msgtxt
    // starting with "...", so the tail "restored.txt" survives.
    const std::string name = "/" + std::string(100, 'd') + "/restored.txt";
    const std::string shown = final_message(&m.slot, enospc, name.c_str());
    EXPECT_EQ(std::string(msgtxt).size(), 79u);
    EXPECT_EQ(shown.rfind("\n>>> " + words + ": ...", 0), 0u) << shown;
    EXPECT_NE(shown.find("dd/restored.txt\n\n"), std::string::npos) << shown;
}

TEST(FinalMessage, GermanTexts)
{
    Installation inst;
    // A "DE" file switches the language to 1. Code 401 takes its German text from record 284.
    inst.put("zark_msg.dat", ztest::message_file("DE", {{31, "Datei nicht gefunden\n"},
                                                        {81, "Unbekanntes Schluesselwort: %s\n"},
                                                        {284, "zrkopd hier nicht erlaubt (401)\n"}}));
    Messages m;
    EXPECT_EQ(msg_language(&m.slot), 1);
    EXPECT_EQ(final_message(&m.slot, 401, nullptr, 1), "\n>>> zrkopd hier nicht erlaubt (401)\n\n");
    EXPECT_EQ(final_message(&m.slot, 1000, nullptr, 1), "\n>>> \nUnbekannter Fehler: 1000\n\n\n\n");
    EXPECT_EQ(final_message(&m.slot, static_cast<int32_t>(0xF000001F), nullptr, 1),
              "\n>>> Datei nicht gefunden\n\n");
    EXPECT_EQ(final_message(&m.slot, 81, "xy", 1), "\n>>> Unbekanntes Schluesselwort: xy\n\n");
    int32_t code = 31;
    // put_zkmsg words code 31 from the same German file.
    EXPECT_EQ(stderr_of([&] { put_zkmsg(&code); }), "Datei nicht gefunden\n");
}

// A text that does not fit its arguments is printed as it stands.
TEST(FinalMessage, ACorruptedTextIsPrintedVerbatim)
{
    Installation inst;
    inst.put("zark_msg.dat", ztest::message_file("EN", {{81, "Unknown keyword: %d\n"},
                                                        {82, "Bad %n value %s\n"},
                                                        {120, "Records %n%s\n"},
                                                        {121, "Bytes %s%s\n"}}));
    Messages m;
    EXPECT_EQ(final_message(&m.slot, 81, "bogus"), "\n>>> Unknown keyword: %d\n\n");
    EXPECT_EQ(final_message(&m.slot, 82, "v"), "\n>>> Bad %n value %s\n\n");
    // A zeroed UtilityControl with statistics shown and the open slot is enough for stat_komp. Its
    // two refused texts, 120 and 121, are printed as they stand.
    auto u = std::make_unique<UtilityControl>();
    std::memset(u.get(), 0, sizeof *u);
    u->show = ZK_SHOW_STATISTICS;
    u->msg_slot = m.slot;
    UtilityControl *cell = u.get();
    int32_t records = 7, low = 9, high = 0;
    EXPECT_EQ(stderr_of([&] { stat_komp(&cell, &records, &low, &high); }),
              "\nRecords %n%s\nBytes %s%s\n\n");
}

// ---- Digit grouping and statistics -----------------------------------------

std::string grouped(const std::string &digits)
{
    // There is room for one comma per three digits plus the terminator, and '#' exposes any
    // missing terminator. For example, 7 digits get 11 bytes and "1,000,000" uses 10.
    std::vector<char> buf(digits.size() + digits.size() / 3 + 2, '#');
    std::memcpy(buf.data(), digits.c_str(), digits.size() + 1);
    format_num(buf.data());
    return buf.data();
}

TEST(FormatNum, GroupsDigitsInThrees)
{
    EXPECT_EQ(grouped("1234"), "1,234");
    EXPECT_EQ(grouped("1000000"), "1,000,000");
    EXPECT_EQ(grouped("1234567"), "1,234,567");
    EXPECT_EQ(grouped("123"), "123");
    EXPECT_EQ(grouped("0"), "0");
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Shifting by up to 63 bits spreads the numbers over every length from 1 to 20 digits.
        const std::string digits = std::to_string(rng() >> (rng() % 64));
        std::string expected;
        for (std::size_t k = 0; k < digits.size(); ++k) {
            // A comma goes before digit k whenever the count of digits still to come is a multiple
            // of 3. In "1234567" this happens at k=1 (6 left) and at k=4 (3 left).
            if (k > 0 && (digits.size() - k) % 3 == 0) expected += ',';
            expected += digits[k];
        }
        ASSERT_EQ(grouped(digits), expected) << digits;
    }
}

class Statistics : public testing::Test {
protected:
    Installation inst;
    Messages m;
    std::unique_ptr<UtilityControl> u{new UtilityControl{}};
    // The statistics calls take a UtilityControl**, so cell holds the address of the fixture's
    // control block.
    UtilityControl *cell = u.get();

    void SetUp() override
    {
        u->msg_slot = m.slot;
        u->show = ZK_SHOW_STATISTICS;
        // Direction 1 is the case in which stat_komp may print the space saved.
        u->direction = 1;
    }
    std::string komp(int32_t records, uint32_t low, int32_t high)
    {
        // The low count is passed as uint32_t and reinterpreted, so 0xFFFFFFFF reaches the call as
        // -1 and is expected back unsigned.
        auto l = static_cast<int32_t>(low);
        return stderr_of([&] { stat_komp(&cell, &records, &l, &high); });
    }
    std::string unkomp(int32_t records, uint32_t low, int32_t high)
    {
        auto l = static_cast<int32_t>(low);
        return stderr_of([&] { stat_unkomp(&cell, &records, &l, &high); });
    }
};

TEST_F(Statistics, CompressedFileWithTheSpaceSaved)
{
    // flu_first[1] and cls_data[1] of 1000 bytes against 250 ZARKFILE bytes give (1000 - 250) /
    // 1000, which prints as 75.00 %.
    u->flu_first[1] = 1000;
    u->cls_data[1] = 1000;
    EXPECT_EQ(komp(7, 250, 0),
              "\n  ZARKFILE records ..... 7\n  ZARKFILE bytes ....... 250\n\n"
              "  Space saved .......... 75.00 %\n");
    // A high count of 1 with a low count of 5 prints 2,000,000,005 bytes, which gives (1000 -
    // 2000000005) / 1000 * 100 = -199999900.50 %.
    EXPECT_EQ(komp(1234567, 5, 1),
              "\n  ZARKFILE records ..... 1,234,567\n  ZARKFILE bytes ....... 2,000,000,005\n\n"
              "  Space saved .......... -199999900.50 %\n");
    // Counts are read unsigned.
    EXPECT_NE(komp(-1, 0xFFFFFFFFu, 0).find("4,294,967,295"), std::string::npos);
}

TEST_F(Statistics, NoRatioWhenDecompressingOrWithoutDataBytes)
{
    const std::string plain = "\n  ZARKFILE records ..... 3\n  ZARKFILE bytes ....... 40\n\n";
    // The ratio line is left out when flu_first[1] is unset, when cls_data[1] is zero, and when
    // the direction is 0.
    EXPECT_EQ(komp(3, 40, 0), plain);  // nothing flushed
    u->flu_first[2] = 1;                // flushed, but no data bytes at the close
    EXPECT_EQ(komp(3, 40, 0), plain);
    u->cls_data[1] = 100;
    u->direction = 0;
    EXPECT_EQ(komp(3, 40, 0), plain);
}

TEST_F(Statistics, UncompressedFileAndShowLevels)
{
    // Statistics and all print the lines; none, error and attributes print nothing for either
    // direction.
    EXPECT_EQ(unkomp(1234, 5000, 0), "\n  Records .............. 1,234\n  Bytes ................ 5,000\n");
    u->show = ZK_SHOW_ALL;
    EXPECT_NE(unkomp(1, 1, 0), "");
    for (int32_t show : {ZK_SHOW_NONE, ZK_SHOW_ERROR, ZK_SHOW_ATTRIBUTES}) {
        u->show = show;
        EXPECT_EQ(unkomp(1, 1, 0), "") << show;
        EXPECT_EQ(komp(1, 1, 0), "") << show;
    }
}

TEST_F(Statistics, ElapsedTime)
{
    // The start is set 100 s in the past. A second may tick over before the call, so 101 is also
    // accepted.
    const std::string line = stderr_of([&] { msg_cputime(&u->msg_slot, std::time(nullptr) - 100); });
    EXPECT_TRUE(line == "Elapsed time: 100 s\n" || line == "Elapsed time: 101 s\n") << line;
}

TEST(FormatNames, EveryRecordFormatCodeHasItsMessage)
{
    // Each pair is a record format code and its message number. Some codes share a message, such
    // as 0 and 64 sharing 149.
    const std::vector<std::pair<int, int>> table = {
        {0, 149},   {1, 148},   {2, 147},   {3, 151},   {8, 197},   {9, 199},   {16, 198},  {17, 200},
        {18, 132},  {24, 150},  {32, 230},  {40, 236},  {48, 237},  {56, 235},  {64, 149},  {72, 230},
        {80, 310},  {88, 309},  {96, 311},  {104, 317}, {112, 318}, {120, 318}, {128, 313}, {136, 315},
        {144, 315}, {152, 312}, {160, 319}, {168, 320}, {176, 310}, {184, 320}, {192, 314}, {200, 316},
        {208, 325}, {216, 331}, {224, 332}};
    // known marks the codes in the table. Every other code from -1 to 256 must give message 156.
    std::vector<int> known(257, 0);
    for (const auto &[code, msg] : table) {
        EXPECT_EQ(msg_format_number(code), msg) << code;
        known[static_cast<std::size_t>(code)] = 1;
    }
    for (int code = -1; code <= 256; ++code)
        if (code < 0 || code == 256 || known[static_cast<std::size_t>(code)] == 0) {
            EXPECT_EQ(msg_format_number(code), 156) << code;
        }
}

}  // namespace
