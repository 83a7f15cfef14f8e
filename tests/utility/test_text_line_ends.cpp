// Text lines whose end falls at the end of the record buffer (a read takes
// at most 32767 bytes of a line), compressed from a file and from standard
// input: both take each line the same way, by its bytes alone. The runs
// call zarkup in this process, standard input reopened on the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "zark_e2e.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

using fiotest::Bytes;
using ztest::Outcome;

// zarkup with the parameters, standard input read from in ("": /dev/null).
Outcome run(const std::string &params, const std::string &in = "")
{
    EXPECT_NE(std::freopen(in.empty() ? "/dev/null" : in.c_str(), "r", stdin), nullptr);
    const Outcome r = ztest::zarkup_run(params);
    EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    return r;
}

// The records of a variable file, without their length fields (none when
// the framing does not add up).
std::vector<Bytes> variable_records(const Bytes &file)
{
    std::vector<Bytes> out = e2e::zarkfile_records(file);
    for (Bytes &r : out) r.erase(r.begin(), r.begin() + 2);
    return out;
}

// A line of 32766, 32767 or 32768 bytes ended by LF, CR LF, nothing or a
// lone CR (the last two only at the end of the file), followed by the line
// "b" or last, compressed with and without cut, from a file and from
// standard input. What a line is: its bytes before its line end (LF, or CR
// LF), or all of them when the file ends without one (a lone CR then is
// one of them). A line of at most 32766 bytes is taken whole; one of 32767
// only with cut (no line is cut then), else the run stops with 98; a longer
// one is cut to 32767 bytes with cut (the warning 1), else 98. A last line
// without line end taken whole is the warning 105.
TEST(TextLineEnds, ALineAtTheBufferEndIsTakenAlikeFromAFileAndStandardInput)
{
    const ztest::Installation inst;
    const fiotest::TempDir dir;
    constexpr int32_t kLine = 32767;
    struct Ending {
        const char *name;
        const char *bytes;
        bool line_end;   // LF or CR LF
        bool only_last;  // only where the file ends
    };
    const Ending endings[] = {
        {"LF", "\n", true, false},
        {"CR LF", "\r\n", true, false},
        {"no line end", "", false, true},
        {"a lone CR", "\r", false, true},
    };
    for (const int32_t length : {kLine - 1, kLine, kLine + 1}) {
        Bytes line(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>('a' + i % 26);
        for (const Ending &end : endings) {
            for (const bool last : {true, false}) {
                if (end.only_last && !last) continue;
                const Bytes text = fiotest::concat({line, fiotest::bytes(end.bytes), fiotest::bytes(last ? "" : "b\n")});
                fiotest::write_file(dir.file("in.txt"), text);
                // The line's bytes, and what each run makes of them.
                const Bytes content = end.line_end ? line : fiotest::concat({line, fiotest::bytes(end.bytes)});
                const auto n = static_cast<int32_t>(content.size());
                for (const bool cut : {false, true}) {
                    int want = 0;
                    Bytes kept = content;
                    if (n > kLine || (n == kLine && !cut)) {
                        want = cut ? 1 : 98;
                        kept.resize(kLine);
                    } else if (!end.line_end) {
                        want = 105;
                    }
                    std::vector<Bytes> records = {kept};
                    if (!last) records.push_back(fiotest::bytes("b"));
                    for (const bool from_stdin : {false, true}) {
                        const std::string c = std::to_string(length) + " " + end.name + (last ? " last" : "") +
                                              (cut ? " cut" : "") + (from_stdin ? " standard input" : " file");
                        const std::string zf = dir.file("z");
                        ::unlink(zf.c_str());
                        const std::string params = "compress,zarkfile=" + zf + ",show=error" + (cut ? ",cut" : "") +
                                                   (from_stdin ? "" : ",zarkin=" + dir.file("in.txt"));
                        const Outcome r = run(params, from_stdin ? dir.file("in.txt") : "");
                        EXPECT_EQ(ztest::exit_status(r.rc), want) << c << r.err;
                        if (want == 98) {
                            EXPECT_NE(r.err.find(">>> Line 1 holds a zero byte or is too long"), std::string::npos)
                                << c << r.err;
                            continue;
                        }
                        const Outcome back = run("decompress,zarkfile=" + zf + ",zarkout=" + dir.file("out") +
                                                 ",outrecformat=variable,show=error");
                        EXPECT_EQ(back.rc, 0) << c << back.err;
                        if (back.rc == 0) {
                            EXPECT_TRUE(variable_records(fiotest::read_file(dir.file("out"))) == records) << c;
                        }
                    }
                }
            }
        }
    }
}

// A text input of zero bytes that never ends (/dev/zero): by name its first
// line holds a zero byte, refused at once (98), with or without cut; on
// standard input (whose lines may hold zero bytes) the line is too long,
// refused at once without cut, instead of being read for ever. The runs go
// in a child process that a watchdog ends, so a run that reads on fails
// the test instead of hanging it.
TEST(TextLineEnds, AnEndlessLineOfZeroBytesIsRefusedAtOnce)
{
    const ztest::Installation inst;
    const fiotest::TempDir dir;
    const auto runs = [&dir]() -> int {
        alarm(60);
        const std::string zf = ",zarkfile=" + dir.file("z") + ",show=error";
        const struct {
            std::string params;
            const char *in;
        } cases[] = {{"compress,zarkin=/dev/zero" + zf, ""},
                     {"compress,zarkin=/dev/zero,cut" + zf, ""},
                     {"compress" + zf, "/dev/zero"}};
        int failed = 0;
        for (const auto &c : cases) {
            // The death test holds standard error: the run's goes to a file.
            if (std::freopen(dir.file("err").c_str(), "w", stderr) == nullptr) return 100;
            if (std::freopen(*c.in == '\0' ? "/dev/null" : c.in, "r", stdin) == nullptr) return 101;
            UtilityControl *work = nullptr;
            int32_t rc = 0;
            const auto len = static_cast<int32_t>(c.params.size());
            zarkup(&work, &rc, c.params.data(), &len);
            std::fflush(stderr);
            const Bytes err = fiotest::read_file(dir.file("err"));
            const std::string said(err.begin(), err.end());
            if (ztest::exit_status(rc) != 98 || said.find(">>> Line 1 holds a zero byte") == std::string::npos)
                failed = failed * 4 + 1 + static_cast<int>(&c - cases);
        }
        return failed;
    };
    EXPECT_EXIT(std::_Exit(runs()), testing::ExitedWithCode(0), "");
}

}  // namespace
