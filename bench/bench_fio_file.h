// Shared by the file-layer bench sections: the scratch file, a plain
// fiopen of it, and its size.
#ifndef ZARK_BENCH_FIO_FILE_H
#define ZARK_BENCH_FIO_FILE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fiomod.h"

namespace zbench_fio {

// A file name in TMPDIR (or /tmp) that names this process.
inline std::string scratch_path(const char *stem)
{
    const char *tmpdir = std::getenv("TMPDIR");
    return std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/" + stem + std::to_string(::getpid());
}

// Opens path in mode (0 read, 1 write) and format; null when the open fails.
inline FioControl *open_file(const std::string &path, int32_t mode, int32_t format, int32_t recsize = 0,
                             int32_t blksize = 0, DelimiterCode delim = 0)
{
    int32_t rc = 0, uio2 = 0, namelen = 0, org = 0, access = 0, attrlen = 0;
    PadSpec pad{0xFF, 1};
    uint8_t sysid[2];
    std::string name = path;
    FioControl *h = nullptr;
    fiopen(&h, &rc, &mode, nullptr, &uio2, &pad, "=BENCH", &namelen, name.data(), &org, &format, &recsize,
           &delim, nullptr, &blksize, nullptr, &access, &attrlen, nullptr, sysid);
    return rc == 0 ? h : nullptr;
}

inline long file_size(const std::string &path)
{
    long n = 0;
    if (FILE *fp = std::fopen(path.c_str(), "rb")) {
        std::fseek(fp, 0, SEEK_END);
        n = std::ftell(fp);
        std::fclose(fp);
    }
    return n;
}

}  // namespace zbench_fio

#endif
