// Standard input and output, exercised in a child process: this program
// runs itself again with ZARK_FIO_CHILD set, and the child opens an empty
// file name (standard input or output) through the record file layer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "fio_test_util.h"
#include "zarkfile_framing.h"

using namespace fiotest;

namespace {

// Parses with base 0, so decimal, 0x-prefixed hex and 0-prefixed octal values are all accepted. An
// unset variable gives the fallback, and text that is not a number gives 0.
int32_t env_int(const char *name, int32_t fallback)
{
    const char *v = std::getenv(name);
    return v != nullptr ? static_cast<int32_t>(std::strtoll(v, nullptr, 0)) : fallback;
}

// Writes straight to descriptor 1 and loops over partial writes. It returns silently on an error
// or a zero-byte write, so the transcript may end early; the parent's reader treats a short
// transcript as its end.
void emit(const void *p, std::size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        const ssize_t w = ::write(1, b, n);
        if (w <= 0) return;
        b += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Native byte order, four bytes. The parent is the same program and reads the value back with
// memcpy in the same order.
void emit_int(int32_t v) { emit(&v, sizeof v); }

// Child: reads standard input with the format in the environment and
// writes a transcript to standard output: the open's rc, recformat and
// recsize, then rc, reclen and the bytes of every fioget.
int child_read()
{
    OpenArgs a;
    a.filename = "";
    a.recformat = env_int("ZARK_FIO_FORMAT", 0);
    a.recsize = env_int("ZARK_FIO_RECSIZE", 0);
    a.delim = static_cast<DelimiterCode>(env_int("ZARK_FIO_DELIM", 0));
    // The default of 70000 matches the default of read_through_stdin, so a test that names no
    // buffer gets the same size in both processes.
    const int32_t bufsize = env_int("ZARK_FIO_BUFSIZE", 70000);
    FioControl *h = nullptr;
    const int32_t rc = a.open(&h);
    emit_int(rc);
    emit_int(a.recformat);
    emit_int(a.recsize);
    // After a failed open only the three header ints are sent, so the parent sees a transcript
    // with no calls.
    if (rc != 0) return 0;
    // Answers 0 and 1 go on to the next get; any other answer, such as 2 at the end of the input,
    // stops the loop after being recorded. The 100000 cap ends a run whose gets never stop.
    for (int i = 0; i < 100000; ++i) {
        Got g = get(&h, bufsize);
        emit_int(g.rc);
        emit_int(static_cast<int32_t>(g.data.size()));
        emit(g.data.data(), g.data.size());
        if (g.rc != 0 && g.rc != 1) break;
    }
    // Exit status 3 marks a failed close; the parent expects 0.
    return close(&h) == 0 ? 0 : 3;
}

// Child: writes the records of the file named in the environment (each
// an int32 length and its bytes) to standard output; the put codes go to
// the file named by ZARK_FIO_CODES.
int child_write()
{
    // Each record in this file is a native int32 length followed by that many bytes, as built by
    // write_through_stdout.
    const Bytes in = read_file(std::getenv("ZARK_FIO_RECORDS"));
    OpenArgs a;
    a.openmode = 1;
    // The name here is one blank, not an empty string; the StandardOutput cases check that the
    // records still reach the child's standard output.
    a.filename = " ";
    a.recformat = env_int("ZARK_FIO_FORMAT", 0);
    a.delim = static_cast<DelimiterCode>(env_int("ZARK_FIO_DELIM", 0));
    FioControl *h = nullptr;
    // Status 2 is a failed open, 3 a failed close and 9 an unknown action, so the parent's nonzero
    // status tells which step went wrong.
    if (a.open(&h) != 0) return 2;
    Bytes codes;
    // The loop stops once fewer than four bytes remain for a length.
    for (std::size_t at = 0; at + 4 <= in.size();) {
        int32_t len = 0;
        std::memcpy(&len, in.data() + at, 4);
        at += 4;
        const Bytes rec(in.begin() + static_cast<std::ptrdiff_t>(at),
                        in.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(len)));
        at += static_cast<std::size_t>(len);
        const int32_t rc = put(&h, rec);
        codes.insert(codes.end(), reinterpret_cast<const uint8_t *>(&rc),
                     reinterpret_cast<const uint8_t *>(&rc) + 4);
    }
    // The put codes go to a separate file because standard output carries only the framed records
    // under test.
    write_file(std::getenv("ZARK_FIO_CODES"), codes);
    return close(&h) == 0 ? 0 : 3;
}

// A namespace-scope object is constructed before main, so a child process runs its action and
// exits before any test is registered to run. Without the variable set, the constructor does
// nothing and the tests run normally.
struct ChildHook {
    ChildHook()
    {
        const char *action = std::getenv("ZARK_FIO_CHILD");
        if (action == nullptr) return;
        const int status = std::strcmp(action, "read") == 0    ? child_read()
                           : std::strcmp(action, "write") == 0 ? child_write()
                                                               : 9;
        std::exit(status);
    }
} child_hook;

// The value -99 marks a header field the child never sent, for example when it exited before
// writing its transcript.
struct Transcript {
    int32_t open_rc = -99, recformat = -99, recsize = -99;
    std::vector<Got> calls;
};

// The input bytes become the child's standard input. The delimiter code travels as decimal text
// and is parsed back by env_int.
Transcript read_through_stdin(int32_t format, const Bytes &input, int32_t bufsize = 70000,
                              DelimiterCode delim = 0, int32_t recsize = 0)
{
    Bytes out;
    const int status = run_child({"ZARK_FIO_CHILD=read", "ZARK_FIO_FORMAT=" + std::to_string(format),
                                  "ZARK_FIO_BUFSIZE=" + std::to_string(bufsize),
                                  "ZARK_FIO_DELIM=" + std::to_string(delim),
                                  "ZARK_FIO_RECSIZE=" + std::to_string(recsize)},
                                 input, out);
    EXPECT_EQ(status, 0);
    Transcript t;
    std::size_t at = 0;
    auto next = [&](int32_t &v) {
        if (at + 4 > out.size()) return false;
        std::memcpy(&v, out.data() + at, 4);
        at += 4;
        return true;
    };
    if (!next(t.open_rc) || !next(t.recformat) || !next(t.recsize)) return t;
    for (;;) {
        Got g;
        int32_t n = 0;
        // A truncated length or truncated data ends the parse, keeping only whole calls.
        if (!next(g.rc) || !next(n) || at + static_cast<std::size_t>(n) > out.size()) break;
        g.data.assign(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(n)));
        at += static_cast<std::size_t>(n);
        t.calls.push_back(std::move(g));
    }
    return t;
}

// The records are framed with native int32 lengths into a temporary file for child_write. The
// child's standard output is returned, and the put codes are read back from the codes file.
Bytes write_through_stdout(int32_t format, const std::vector<Bytes> &records,
                           std::vector<int32_t> &codes, DelimiterCode delim = 0)
{
    TempDir dir;
    Bytes in;
    for (const auto &r : records) {
        const auto len = static_cast<int32_t>(r.size());
        in.insert(in.end(), reinterpret_cast<const uint8_t *>(&len),
                  reinterpret_cast<const uint8_t *>(&len) + 4);
        in.insert(in.end(), r.begin(), r.end());
    }
    write_file(dir.file("records"), in);
    Bytes out;
    const int status = run_child({"ZARK_FIO_CHILD=write", "ZARK_FIO_FORMAT=" + std::to_string(format),
                                  "ZARK_FIO_DELIM=" + std::to_string(delim),
                                  "ZARK_FIO_RECORDS=" + dir.file("records"),
                                  "ZARK_FIO_CODES=" + dir.file("codes")},
                                 {}, out);
    EXPECT_EQ(status, 0);
    const Bytes c = read_file(dir.file("codes"));
    // Four bytes per code; a trailing partial code is dropped.
    codes.resize(c.size() / 4);
    if (!codes.empty()) std::memcpy(codes.data(), c.data(), codes.size() * 4);
    return out;
}

// ASSERT_EQ returns from this helper only, so a size mismatch skips the per-call checks but lets
// the calling test go on.
void expect_calls(const Transcript &t, const std::vector<Got> &want, const char *name)
{
    ASSERT_EQ(t.calls.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t.calls[i].rc, want[i].rc) << name << " call " << i;
        EXPECT_EQ(t.calls[i].data, want[i].data) << name << " call " << i;
    }
}

}  // namespace

TEST(Stdio, StreamTextFromStandardInput)
{
    // Format 3 with a 5-byte buffer. "ab\r\n" gives "ab" with the CR dropped, and "\n\n" gives an
    // empty record. "longer" gives 4 bytes with answer 1, then "er" with 0. The final "end", which
    // has no LF, comes back with answer 1, then 2 ends the input.
    const Transcript t = read_through_stdin(3, bytes("ab\r\ncd\n\nlonger\nend"), 5);
    EXPECT_EQ(t.open_rc, 0);
    expect_calls(t,
                 {{0, bytes("ab")}, {0, bytes("cd")}, {0, {}}, {1, bytes("long")},
                  {0, bytes("er")}, {1, bytes("end")}, {2, {}}},
                 "stdin stream");
}

TEST(Stdio, LengthPrefixedAndDelimitedFromStandardInput)
{
    // Variable records carry a 2-byte big-endian length that counts the prefix itself: a 3-byte
    // record gets 00 05. Code 0x02000D0A is a two-byte delimiter, CR LF.
    std::mt19937 rng(11);
    std::vector<Bytes> records;
    Bytes var, crlf;
    for (int i = 0; i < 200; ++i) {
        Bytes r(rng() % 900);
        for (auto &b : r) b = static_cast<uint8_t>('a' + rng() % 26);
        var = concat({var, {static_cast<uint8_t>((r.size() + 2) >> 8), static_cast<uint8_t>(r.size() + 2)}, r});
        crlf = concat({crlf, r, {0x0D, 0x0A}});
        records.push_back(r);
    }
    std::vector<Got> want;
    for (const auto &r : records) want.push_back({0, r});
    want.push_back({2, {}});
    expect_calls(read_through_stdin(0, var), want, "variable");
    expect_calls(read_through_stdin(3, crlf, 70000, 0x02000D0A), want, "delimited");
}

TEST(Stdio, DetectionFromStandardInput)
{
    // With format 256 the open detects the layout and reports it as recformat 1, 0 or 3. The
    // 600-byte first record sets recsize, which is 602 for variable input because the 2-byte
    // prefix is counted. EBCDIC is tried only for printable records, and binary records are kept
    // to at least 7 bytes.
    for (Framing framing : {Framing::Fix, Framing::Variable, Framing::Printable}) {
        for (bool ebcdic : {false, true}) {
            if (ebcdic && framing != Framing::Printable) continue;
            std::mt19937 rng(12);
            std::vector<Bytes> records;
            for (int i = 0; i < 50; ++i) {
                const int32_t len = i == 0 ? 600 : 4 + static_cast<int32_t>(rng() % 597);
                records.push_back(framing == Framing::Printable
                                      ? printable_record(rng, len, i == 0, ebcdic)
                                      : binary_record(rng, std::max(len, 7), i == 0));
            }
            TempDir dir;
            write_zarkfile(dir.file("z"), framing, 600, records);
            const Transcript t = read_through_stdin(256, read_file(dir.file("z")));
            EXPECT_EQ(t.open_rc, 0);
            EXPECT_EQ(t.recformat, framing == Framing::Fix ? 1 : framing == Framing::Variable ? 0 : 3);
            EXPECT_EQ(t.recsize, framing == Framing::Variable ? 602 : 600);
            std::vector<Got> want;
            for (const auto &r : records) want.push_back({0, r});
            want.push_back({2, {}});
            expect_calls(t, want, "detected");
        }
    }
}

TEST(Stdio, DetectionEdgeCasesOnStandardInput)
{
    // Fewer than seven bytes.
    EXPECT_EQ(read_through_stdin(256, {0x00, 0x04, 0x80, 0x04, 0x00, 0x00}).open_rc, 10);
    // A first printable record shorter than the seven probe bytes.
    const Bytes tiny = {0x41, 0x41, 0x41, 0x66};
    const Bytes next = {0x41, 0x41, 0x42, 0x64, 0x7A};
    Transcript t = read_through_stdin(256, concat({tiny, {0x0A}, next, {0x0A}}));
    // The detected record size is that of the short first record, 4.
    EXPECT_EQ(t.recsize, 4);
    expect_calls(t, {{0, tiny}, {0, next}, {2, {}}}, "tiny printable");
    // A variable-prefixed first record of five bytes behind its prefix.
    const Bytes rec = {0x00, 0x05, 0x80, 0x04, 0x11, 0x22, 0x33};
    // Each record gets a prefix of 00 09, that is its 7 bytes plus 2.
    t = read_through_stdin(256, concat({{0x00, 0x09}, rec, {0x00, 0x09}, rec}));
    EXPECT_EQ(t.recformat, 0);
    expect_calls(t, {{0, rec}, {0, rec}, {2, {}}}, "variable first record");
    // A probe and first record cut by a buffer of 3 bytes.
    t = read_through_stdin(256, concat({rec, rec}), 3);
    expect_calls(t, {{1, {0x00, 0x05, 0x80}}, {1, {0x00, 0x05, 0x80}}, {2, {}}}, "buffer 3");
}

// In var_ebcdic the prefix is four EBCDIC digits counting themselves and the data, so "0006" for
// AB. In variable, 00 04 is 2 prefix bytes plus 2 data bytes, and an empty stream record is a lone
// LF.
TEST(Stdio, StandardOutput)
{
    struct Case {
        const char *name;
        int32_t format;
        DelimiterCode delim;
        std::vector<Bytes> records;
        std::vector<int32_t> codes;
        Bytes out;
    } cases[] = {
        // A record holding a zero byte is no text line: refused, nothing
        // of it written.
        {"stream", 3, 0, {bytes("AB"), {0x41, 0x00, 0x42}, {}, bytes("C"), {0x00}}, {0, 35, 0, 0, 35},
         {0x41, 0x42, 0x0A, 0x0A, 0x43, 0x0A}},
        {"delimited", 3, 0x02000D0A, {bytes("AB"), {}}, {0, 0}, bytes("AB\r\n\r\n")},
        {"variable", 0, 0, {bytes("AB")}, {0}, {0x00, 0x04, 0x41, 0x42}},
        {"var_ebcdic", 48, 0, {bytes("AB")}, {0}, {0xF0, 0xF0, 0xF0, 0xF6, 0x41, 0x42}},
    };
    for (const auto &c : cases) {
        std::vector<int32_t> codes;
        EXPECT_EQ(write_through_stdout(c.format, c.records, codes, c.delim), c.out) << c.name;
        EXPECT_EQ(codes, c.codes) << c.name;
    }
}

// Stream text to standard output is the same bytes as stream text written
// to a file (which gets the delimiter LF): every record whole, then LF; a
// record no text line carries (a zero byte, an LF, a CR at its end, over
// 32766 bytes) is refused alike, nothing of it written.
TEST(Stdio, StreamToStandardOutputMatchesFile)
{
    std::mt19937 rng(13);
    std::vector<Bytes> records;
    for (int i = 0; i < 300; ++i) {
        // Every 50th record, starting at index 7, is 32766 or 32767 bytes long, so some land just
        // past the longest accepted line.
        Bytes r(i % 50 == 7 ? 32766 + rng() % 2 : rng() % 200);
        // About one byte in 40 is a NUL, LF or CR, so some records are refused with 35.
        for (auto &b : r) b = static_cast<uint8_t>(rng() % 40 == 0 ? "\0\n\r"[rng() % 3] : 0x20 + rng() % 95);
        records.push_back(r);
    }
    std::vector<int32_t> codes;
    const Bytes out = write_through_stdout(3, records, codes);

    TempDir dir;
    OpenArgs a = writer(dir.file("text"), 3);
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    std::vector<int32_t> file_codes;
    for (const auto &r : records) file_codes.push_back(put(&h, r));
    ASSERT_EQ(close(&h), 0);
    EXPECT_EQ(codes, file_codes);
    // Every code is either 0 or 35, with refusals present and more than 100 records kept.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0) + std::count(codes.begin(), codes.end(), 35),
              static_cast<std::ptrdiff_t>(records.size()));
    EXPECT_GT(std::count(codes.begin(), codes.end(), 35), 0);
    EXPECT_GT(std::count(codes.begin(), codes.end(), 0), 100);
    EXPECT_EQ(out, read_file(dir.file("text")));
}
