// Shared by the file-layer fuzz targets and seed makers: a memory file with
// a path that fiopen can open, the open arguments of a plain read or write,
// and the file the layer writes from given records.
#ifndef ZARK_FUZZ_FIO_FUZZ_FILE_H
#define ZARK_FUZZ_FIO_FUZZ_FILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fiomod.h"
#include "tests/common/fio_test_util.h"

namespace fiofuzz {

// An anonymous memory file holding the given bytes, read from its start.
class MemFile {
public:
    MemFile(const uint8_t *data, size_t size) : fd_(memfd_create("zark_fuzz", 0))
    {
        if (fd_ < 0) return;
        size_t done = 0;
        while (done < size) {
            const ssize_t w = ::write(fd_, data + done, size - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        ::lseek(fd_, 0, SEEK_SET);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::string &path() { return path_; }

private:
    int fd_;
    std::string path_;
};

// The fiopen arguments of the test harness, with the pad count 1 and no
// link name unless one is set.
struct Open : fiotest::OpenArgs {
    Open()
    {
        pad = {0, 1};
        linkname = "";
    }

    int32_t open(FioControl **h, const std::string &path)
    {
        filename = path;
        return OpenArgs::open(h);
    }
};

// The file the layer writes from the records with the open arguments o
// (opened for writing) at path; the file is removed after it is read.
inline std::vector<uint8_t> written(Open o, std::string path, const std::vector<std::vector<uint8_t>> &recs)
{
    FioControl *h = nullptr;
    o.openmode = 1;
    if (o.open(&h, path) != 0) return {};
    int32_t rc = 0;
    for (std::vector<uint8_t> r : recs) {
        int32_t len = static_cast<int32_t>(r.size());
        fioput(&h, &rc, &len, r.data());
    }
    fiocls(&h, &rc);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return out;
}

// Puts records given as [length high, length low, bytes...] until the
// bytes run out or a put fails.
inline void put_records(FioControl **h, const uint8_t *p, size_t n, int limit)
{
    std::string rec;
    for (int i = 0; i < limit && n >= 2; ++i) {
        size_t len = static_cast<size_t>(p[0]) << 8 | p[1];
        p += 2;
        n -= 2;
        if (len > n) len = n;
        rec.assign(reinterpret_cast<const char *>(p), len);
        p += len;
        n -= len;
        int32_t reclen = static_cast<int32_t>(len);
        int32_t rc = 0;
        fioput(h, &rc, &reclen, rec.empty() ? nullptr : rec.data());
        if (rc != 0 && rc != 1 && rc != 4 && rc != 50) break;
    }
}

// Every refusal of a record format's reader (50, 51) tells its cause, and
// a record delivered whole or the end of the file tells none. The framings
// of a ZARKFILE's own records (recformat_detect) are read by the container,
// which words their refusals itself.
inline bool told_why(int32_t format, int32_t rc, uint8_t fault)
{
    if (format >= FIO_RECFM_DETECT) return true;
    if (rc == FIO_RC_STRUCTURE || rc == FIO_RC_BAD_LINE) return fault != FIO_FAULT_NONE;
    if (rc == FIO_RC_OK || rc == FIO_RC_EOF) return fault == FIO_FAULT_NONE;
    return true;
}

}  // namespace fiofuzz

#endif
