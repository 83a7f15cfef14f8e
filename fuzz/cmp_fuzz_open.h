// Shared by the container fuzz targets: the input (after its selector
// byte) as a memory file opened the way the record interface opens a
// ZARKFILE for reading: framing detection, then the container open.
#pragma once

#include "cmpmod.h"
#include "fio_fuzz_file.h"

namespace cmpfuzz {

struct OpenFile {
    fiofuzz::MemFile file;
    FioControl *fio = nullptr;
    CmpControl *c = nullptr;
    int32_t rc = 0, level = 0, charset = 0, bufsize = 0, mode = 0, kind = 0;

    OpenFile(const uint8_t *data, std::size_t size, int32_t show) : file(data, size)
    {
        if (!file.ok()) return;
        fiotest::OpenArgs a = fiotest::reader(file.path(), FIO_RECFM_DETECT);
        if (a.open(&fio) != 0) return;
        int32_t recsize = a.recsize;
        const int32_t read = 0, fix = 1;
        cmpopn(&c, &rc, &read, &level, &charset, &bufsize, &mode, &kind, &fix, &recsize, &fio, &show, nullptr,
               " ", " ", "fuzz");
    }
    ~OpenFile()
    {
        int32_t r = 0;
        if (c != nullptr) {
            int32_t t = 0, pr = 0, lo = 0, hi = 0;
            cmpcls(&c, &r, &t, &pr, &lo, &hi);
        }
        if (fio != nullptr) fiocls(&fio, &r);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
};

} // namespace cmpfuzz
