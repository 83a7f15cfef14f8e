// Fuzz target: arbitrary bytes read as an asn1, asn1_blk or asn1_stream
// file; or, in write mode, arbitrary records put in that format and the
// file read back: every record the writer took must come back as it was
// put, and nothing else (a refused record is left out and the next one
// put; a file the close refuses is not read). Reader and writer keep one
// rule: the records a read delivers (up to its first answer other than 0)
// are put in the same format, and the writer takes each; after a read that
// ends cleanly the writer's walk ends between elements, its close answers
// 0 and the file reads back as the same records (asn1: the same bytes).
// asn1_blk places records in blocks as they come and may find no place
// for one (35) or none for the pad records at its end (50 at the close).
//
// Input: nine selector bytes, then the file.
//   [0] bits 0-1 format 208, 216, 224; bit 7 write mode: the rest is
//       records [len hi, len lo, bytes]
//   [1..2] record size + 16 (big-endian; so 0 and below occur)
//   [3..4] bufsize (1 to 8192)   [5..6] block size - 8 (so 0 and below occur)
//   [7] pad character            [8] delimiter byte
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "fiomod.h"
#include "fileio/fiomod_asn1_core.h"
#include "fuzz/fio_fuzz_file.h"

namespace {

constexpr int32_t kFormats[4] = {208, 216, 224, 208};
constexpr int kMaxRecords = 4096;

using Bytes = std::vector<uint8_t>;

// Puts the records [len hi, len lo, bytes] until the bytes run out; the
// records the writer took.
std::vector<Bytes> put_all(FioControl **h, const uint8_t *p, size_t n)
{
    std::vector<Bytes> taken;
    for (int i = 0; i < kMaxRecords && n >= 2; ++i) {
        size_t len = static_cast<size_t>(p[0]) << 8 | p[1];
        p += 2;
        n -= 2;
        if (len > n) len = n;
        Bytes rec(p, p + len);
        p += len;
        n -= len;
        int32_t reclen = static_cast<int32_t>(len);
        int32_t rc = 0;
        fioput(h, &rc, &reclen, rec.empty() ? nullptr : rec.data());
        if (rc == 0) {
            taken.push_back(std::move(rec));
        } else if (rc != 35 && rc != 50) {
            break;
        }
    }
    return taken;
}

// Reads the file written back in its format (o as the write open was
// given it) with a record size of its longest record; traps unless the
// records are the ones put, then the end.
void check_read_back(fiofuzz::Open o, fiofuzz::MemFile &file, const std::vector<Bytes> &taken)
{
    int32_t longest = 1;
    for (const Bytes &r : taken) longest = std::max(longest, static_cast<int32_t>(r.size()));
    o.openmode = 0;
    o.recsize = o.recformat == 224 ? 0 : longest;
    FioControl *h = nullptr;
    if (o.open(&h, file.path()) != 0) __builtin_trap();
    std::vector<uint8_t> buf(static_cast<size_t>(longest));
    for (size_t i = 0; i <= taken.size(); ++i) {
        int32_t rc = 0, reclen = 0, cap = longest;
        fioget(&h, &rc, &reclen, buf.data(), &cap);
        if (i == taken.size()) {
            if (rc != 2) __builtin_trap();
        } else if (rc != 0 || reclen != static_cast<int32_t>(taken[i].size()) ||
                   !std::equal(taken[i].begin(), taken[i].end(), buf.begin())) {
            __builtin_trap();
        }
    }
    int32_t rc = 0;
    fiocls(&h, &rc);
    if (rc != 0) __builtin_trap();
}

// The records a read delivered put in the same format (o as the read open
// was given it, opened for writing); traps where the writer refuses one
// (but asn1_blk finding no place in a block), or where a clean read is not
// written back to the same records.
void check_written_back(fiofuzz::Open o, const std::vector<Bytes> &got, bool clean, const uint8_t *file,
                        size_t size)
{
    fiofuzz::MemFile out(nullptr, 0);
    if (!out.ok()) return;
    o.openmode = 1;
    fiofuzz::Open given = o;
    FioControl *h = nullptr;
    if (o.open(&h, out.path()) != 0) __builtin_trap();
    given.blksize = o.blksize;
    const bool blocks = o.recformat == 216;
    for (const Bytes &r : got) {
        Bytes rec = r;
        int32_t reclen = static_cast<int32_t>(rec.size());
        int32_t rc = 0;
        fioput(&h, &rc, &reclen, rec.empty() ? nullptr : rec.data());
        if (rc == 35 && blocks) {
            clean = false;
            break;
        }
        if (rc != 0) __builtin_trap();
    }
    if (clean && zark::fio::asn1::walk_closed(h->asn1_walk) != 0) __builtin_trap();
    int32_t rc = 0;
    fiocls(&h, &rc);
    if (!clean || (rc == 50 && blocks)) return;
    if (rc != 0) __builtin_trap();
    check_read_back(given, out, got);
    if (o.recformat == 208) {
        std::vector<uint8_t> back(size + 1);
        const ssize_t n = ::pread(out.fd(), back.data(), back.size(), 0);
        if (n != static_cast<ssize_t>(size) || !std::equal(file, file + size, back.begin())) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) return 0;
    const bool write = (data[0] & 0x80) != 0;
    fiofuzz::MemFile file(data + 9, write ? 0 : size - 9);
    if (!file.ok()) return 0;

    fiofuzz::Open o;
    o.openmode = write ? 1 : 0;
    o.recformat = kFormats[data[0] & 3];
    o.recsize = (data[1] << 8 | data[2]) - 16;
    const int32_t bufsize = 1 + (data[3] << 8 | data[4]) % 8192;
    o.blksize = (data[5] << 8 | data[6]) % 4096 - 8;
    o.pad = {data[7], 1};
    o.delim = zk_delimiter1(data[8]);
    fiofuzz::Open given = o;  // the open writes back what it made of them
    FioControl *h = nullptr;
    if (o.open(&h, file.path()) != 0) return 0;
    given.blksize = o.blksize;  // the size written (a write open takes the magnitude)
    if (write) {
        const std::vector<Bytes> taken = put_all(&h, data + 9, size - 9);
        int32_t rc = 0;
        fiocls(&h, &rc);
        if (rc == 0) check_read_back(given, file, taken);
        return 0;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(bufsize));  // exact size: overruns show
    std::vector<Bytes> got;  // the records delivered before the first answer other than 0
    int32_t stop = 0;        // that answer
    for (int i = 0; i < kMaxRecords; ++i) {
        int32_t rc = 0, reclen = 0, cap = bufsize;
        fioget(&h, &rc, &reclen, buf.data(), &cap);
        if (reclen < 0 || reclen > bufsize) __builtin_trap();
        if (!fiofuzz::told_why(o.recformat, rc, h->fault)) __builtin_trap();
        if (stop == 0 && rc == 0) got.emplace_back(buf.begin(), buf.begin() + reclen);
        else if (stop == 0) stop = rc;
        if (rc != 0 && rc != 1) break;
    }
    int32_t rc = 0;
    fiocls(&h, &rc);
    check_written_back(given, got, stop == 2 && rc == 0, data + 9, size - 9);
    return 0;
}
