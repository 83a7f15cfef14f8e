// Arbitrary bytes opened with recformat_detect, from a file or from
// standard input (the first input byte chooses, and the buffer size).

#include <cstdio>

#include "fioget_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    using namespace fiofuzz;
    if (size < 1) return 0;
    MemFile file(data + 1, size - 1);
    if (!file.ok()) return 0;
    const int32_t bufsize = pick(kBufsizes, static_cast<uint8_t>(data[0] >> 1));
    if ((data[0] & 1) == 0) {
        read_all(file.path(), FIO_RECFM_DETECT, 0, bufsize, 0, 0);
        return 0;
    }
    // Standard input: the memory file as descriptor 0, stdin's buffer
    // dropped by a seek.
    if (dup2(file.fd(), 0) < 0) return 0;
    clearerr(stdin);
    fseek(stdin, 0, SEEK_SET);
    read_all("", FIO_RECFM_DETECT, 0, bufsize, 0, 0);
    return 0;
}
