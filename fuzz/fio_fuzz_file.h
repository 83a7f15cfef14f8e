// Shared by the file-layer fuzz targets: a memory file with a path that
// fiopen can open, and the open arguments of a plain read or write.
#ifndef ZARK_FUZZ_FIO_FUZZ_FILE_H
#define ZARK_FUZZ_FIO_FUZZ_FILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fiomod.h"

namespace fiofuzz {

// An anonymous memory file holding the given bytes.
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
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    bool ok() const { return fd_ >= 0; }
    std::string &path() { return path_; }

private:
    int fd_;
    std::string path_;
};

struct Open {
    int32_t openmode = 0;
    int32_t uio_parm2 = 0;
    PadSpec pad{0, 1};
    int32_t namelen = 0;
    int32_t organisation = 0;
    int32_t recformat = 0;
    int32_t recsize = 0;
    DelimiterCode delim = 0;
    int32_t blksize = 0;
    int32_t accessmode = 0;
    int32_t attrlen = 0;
    uint8_t attributes[4] = {};
    uint8_t sysid[2] = {};

    int32_t open(FioControl **h, std::string &path)
    {
        int32_t rc = 0;
        fiopen(h, &rc, &openmode, nullptr, &uio_parm2, &pad, "", &namelen, path.data(), &organisation,
               &recformat, &recsize, &delim, nullptr, &blksize, nullptr, &accessmode, &attrlen, attributes,
               sysid);
        return rc;
    }
};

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

}  // namespace fiofuzz

#endif
