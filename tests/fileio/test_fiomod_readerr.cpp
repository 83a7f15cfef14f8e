// Read errors part-way through a file: every reader answers the failed
// read with its system error, never as the end of the file, an end inside
// a record or a record cut short. The handle's stream is replaced by one
// whose reads fail with EIO from a given offset on.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include <sys/types.h>

#include "ber_trees.h"
#include "dtaus_records.h"
#include "fio_test_util.h"
#include "fileio/fiomod_internal.h"
#include "zarkfile_framing.h"
#include "zarktypes.h"

using namespace fiotest;

namespace {

// The file's bytes, at most step of them per read; the read at fail_at
// fails with EIO, and so does every later one unless the failure is
// passing (the reads after it go on where it was).
struct Failing {
    Bytes data;
    std::size_t at = 0;
    std::size_t fail_at = 0;
    std::size_t step = 0;
    bool passing = false;
};

ssize_t failing_read(void *cookie, char *dst, std::size_t n)
{
    auto *f = static_cast<Failing *>(cookie);
    if (f->at == f->fail_at || (f->at > f->fail_at && !f->passing)) {
        if (f->passing) f->fail_at = SIZE_MAX;
        errno = EIO;
        return -1;
    }
    const std::size_t end = std::min(f->fail_at, f->data.size());
    const std::size_t k = std::min({n, f->step, end - f->at});
    std::memcpy(dst, f->data.data() + f->at, k);
    f->at += k;
    return static_cast<ssize_t>(k);
}

int failing_close(void *cookie)
{
    delete static_cast<Failing *>(cookie);
    return 0;
}

FILE *failing_stream(const Bytes &data, std::size_t fail_at, std::size_t step, bool passing = false)
{
    auto *f = new Failing{data, 0, fail_at, step, passing};
    cookie_io_functions_t io{};
    io.read = failing_read;
    io.close = failing_close;
    FILE *s = fopencookie(f, "rb", io);
    if (s == nullptr) delete f;
    return s;
}

struct Case {
    const char *name;
    int32_t format;
    int32_t recsize;
    int32_t blksize;
    uint8_t delim[4];
    int32_t bufsize;
    Bytes file;
    bool stdin_lines = false;  // the line reader of standard input
};

// Opens the file of the case; with fail_at set its stream is then the
// failing one over the same bytes.
FioControl *open_case(const Case &c, const std::string &path, const std::size_t *fail_at, std::size_t step,
                      bool passing)
{
    OpenArgs a = reader(path, c.format, c.recsize);
    std::memcpy(&a.delim, c.delim, 4);
    a.blksize = c.blksize;
    FioControl *h = nullptr;
    EXPECT_EQ(a.open(&h), 0) << c.name;
    if (h == nullptr) return nullptr;
    if (c.stdin_lines) h->format = FIO_RECFM_STREAM + FIO_STDIN_FLAG;
    if (fail_at != nullptr) {
        // A regular file under recformat_detect went back to its start.
        EXPECT_EQ(ftello(h->file), 0) << c.name;
        std::fclose(h->file);
        h->file = failing_stream(c.file, *fail_at, step, passing);
    }
    return h;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

std::vector<Case> cases(std::mt19937 &rng)
{
    std::vector<Case> out;
    const auto bytes_of = [&rng](std::size_t n) {
        Bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>('a' + rng() % 26);
        return b;
    };
    // Length-prefixed formats, written by their own writers.
    TempDir dir;
    for (int32_t f : {0, 16, 32, 40, 48, 56}) {
        OpenArgs w = writer(dir.file("w"), f);
        FioControl *h = nullptr;
        EXPECT_EQ(w.open(&h), 0);
        for (int i = 0; i < 12; ++i) put(&h, bytes_of(rng() % 90));
        close(&h);
        out.push_back({"prefixed", f, 0, 0, {}, 70000, read_file(dir.file("w"))});
        out.push_back({"prefixed, records cut by the buffer", f, 0, 0, {}, 5, read_file(dir.file("w"))});
    }
    {
        Bytes file;
        for (int i = 0; i < 10; ++i) {
            const auto n = static_cast<uint32_t>(4 + rng() % 60);
            Bytes r = bytes_of(n);
            r[0] = static_cast<uint8_t>(n >> 8);
            r[1] = static_cast<uint8_t>(n);
            file.insert(file.end(), r.begin(), r.end());
        }
        out.push_back({"var_2b_in", 64, 0, 0, {}, 70000, file});
        out.push_back({"var_4b_in", 72, 0, 0, {}, 70000, file});
        out.push_back({"var_4b_in, header cut by the buffer", 72, 0, 0, {}, 2, file});
    }
    {
        Bytes file;
        for (const char *r : {"0010A12345", "0009B1234", "0012E1234567", "000008A1", "000009E12"})
            file = concat({file, text(r)});
        out.push_back({"eaf", 18, 0, 0, {}, 70000, file});
        out.push_back({"eaf, records cut by the buffer", 18, 0, 0, {}, 8, file});
    }
    out.push_back({"fix", 1, 10, 0, {}, 70000, bytes_of(200)});
    out.push_back({"fix cut by the buffer", 1, 10, 0, {}, 4, bytes_of(200)});
    out.push_back({"undefined", 2, 16, 0, {}, 70000, bytes_of(203)});
    out.push_back({"undefined, no buffer", 2, 16, 0, {}, 0, bytes_of(203)});
    {
        std::string lines;
        for (int i = 0; i < 30; ++i) {
            const Bytes b = bytes_of(rng() % 40);
            lines += std::string(b.begin(), b.end()) + (i % 3 == 0 ? "\r\n" : "\n");
        }
        out.push_back({"lines", 3, 0, 0, {}, 70000, text(lines + "last line")});
        out.push_back({"lines ended", 3, 0, 0, {}, 70000, text(lines)});
        out.push_back({"lines longer than the buffer", 3, 0, 0, {}, 12, text(lines)});
        Case in{"lines of standard input", 3, 0, 0, {}, 70000, text(lines + "last line")};
        in.stdin_lines = true;
        out.push_back(in);
        out.push_back({"delimited", 3, 0, 0, {'\n', 0, 0, 1}, 70000, text(lines + "last")});
        out.push_back({"delimited, end mark", 3, 0, 0, {'\n', 0, 0, 1}, 70000, text(lines + "\x1a")});
        // The mark is the first byte of a read of its own.
        out.push_back({"delimited, end mark behind a full read", 3, 0, 0, {'\n', 0, 0, 1}, 70000,
                       text(std::string(511, 'a') + "\n\x1a")});
        out.push_back({"delimited pair", 3, 0, 0, {'\n', '\r', 0, 2}, 70000, text(lines + "\x1a")});
    }
    {
        std::vector<Bytes> recs = dtaus_test::disk_file(rng, 6);
        out.push_back({"dtaus", 96, 0, 0, {}, 70000, dtaus_test::concat(recs)});
    }
    {
        ber_test::TreeOptions o;
        o.max_primitive = 120;
        Bytes file;
        for (int i = 0; i < 6; ++i) ber_test::append(file, ber_test::random_element(rng, o));
        out.push_back({"asn1", 208, 0, 0, {}, 70000, file});
        out.push_back({"asn1 in records of 50", 208, 50, 0, {}, 70000, file});
        Bytes blocks;
        for (int i = 0; i < 5; ++i) {
            Bytes b = ber_test::element({0x04}, bytes_of(40 + rng() % 40));
            b.resize(100, 0x00);
            ber_test::append(blocks, b);
        }
        Case blk{"asn1_blk", 216, 0, 100, {}, 70000, blocks};
        out.push_back(blk);
        Bytes stream;
        for (int i = 0; i < 6; ++i) {
            ber_test::append(stream, ber_test::element({0x04}, bytes_of(rng() % 300)));
            stream.push_back(0x00);
        }
        out.push_back({"asn1_stream", 224, 0, 0, {0x00, 0, 0, 1}, 70000, stream});
    }
    for (Framing fr : {Framing::Variable, Framing::Fix, Framing::Printable}) {
        std::vector<Bytes> recs;
        for (int i = 0; i < 6; ++i) {
            const auto len = static_cast<int32_t>(20 + rng() % 60);
            recs.push_back(fr == Framing::Printable ? printable_record(rng, len, i == 0, false)
                                                    : binary_record(rng, len, i == 0));
        }
        write_zarkfile(dir.file("z"), fr, 100, recs);
        out.push_back({"detected", FIO_RECFM_DETECT, 0, 0, {}, 70000, read_file(dir.file("z"))});
        out.push_back({"detected, records cut by the buffer", FIO_RECFM_DETECT, 0, 0, {}, 3, read_file(dir.file("z"))});
        out.push_back({"detected, records cut in their body", FIO_RECFM_DETECT, 0, 0, {}, 9, read_file(dir.file("z"))});
    }
    return out;
}

TEST(FiomodReadError, EveryReaderAnswersAFailedReadWithItsSystemError)
{
    std::mt19937 rng(4711);
    const int32_t eio = zk_rc_system(EIO);
    for (const Case &c : cases(rng)) {
        TempDir dir;
        const std::string path = dir.file("in");
        write_file(path, c.file);
        FioControl *h = open_case(c, path, nullptr, 0, false);
        ASSERT_NE(h, nullptr) << c.name;
        const std::vector<Got> clean = get_all(&h, c.bufsize);
        close(&h);
        ASSERT_FALSE(clean.empty());
        // Read to its end (a last line without its end is 105).
        EXPECT_TRUE(clean.back().rc == FIO_RC_EOF || clean.back().rc == FIO_RC_EOF_IN_RECORD)
            << c.name << " ends with " << clean.back().rc;

        std::vector<std::size_t> points{0, c.file.size(), c.file.size() - 1};
        for (int i = 0; i < 8; ++i) points.push_back(rng() % c.file.size());
        for (std::size_t at : points) {
            for (int mode = 0; mode < 6; ++mode) {
                // A read error is reported where it happens, also when the
                // next read would go on as if none had been (a passing
                // failure): the bytes it lost are never skipped silently.
                const std::size_t step = mode % 3 == 0 ? 1 : mode % 3 == 1 ? 7 : std::size_t{1} << 16;
                const bool passing = mode >= 3;
                FioControl *f = open_case(c, path, &at, step, passing);
                ASSERT_NE(f, nullptr);
                const std::vector<Got> got = get_all(&f, c.bufsize);
                close(&f);
                // What came before the failure is what a whole read gives;
                // then the error, never the end of the file.
                ASSERT_FALSE(got.empty());
                const std::string where = std::string(c.name) + " (format " + std::to_string(c.format) +
                                          ") failing at " + std::to_string(at) + " of " +
                                          std::to_string(c.file.size()) + ", step " + std::to_string(step) +
                                          (passing ? ", passing" : "");
                EXPECT_EQ(got.back().rc, eio) << where;
                EXPECT_LE(got.size(), clean.size()) << where;
                for (std::size_t i = 0; i + 1 < std::min(got.size(), clean.size() + 1); ++i) {
                    EXPECT_EQ(got[i].rc, clean[i].rc) << where << ", call " << i;
                    EXPECT_EQ(got[i].data, clean[i].data) << where << ", call " << i;
                }
            }
        }
    }
}

// The probe of the framing detection: seven bytes not all read because a
// read failed is that error, not a file too short to detect (10).
TEST(FiomodReadError, DetectionProbe)
{
    const Bytes file = {0x00, 0x10, 0x80, 0x04, 1, 2, 3, 4, 5, 6};
    for (std::size_t at = 0; at < std::size_t{FIO_PROBE}; ++at) {
        FioControl fio{};
        fio.self = &fio;
        fio.file = failing_stream(file, at, 1);
        int32_t rc = 0, recformat = FIO_RECFM_DETECT, recsize = 0;
        zark::fio::detect_open(&fio, &rc, &recformat, &recsize);
        EXPECT_EQ(rc, zk_rc_system(EIO)) << "failing at " << at;
        std::fclose(fio.file);
    }
}

}  // namespace
