// Arbitrary file bytes read through fioget in every record format, with
// positions and updates in between. The first five input bytes choose the
// format, record size, buffer size, delimiter and operations; the rest is
// the file.

#include "fioget_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    using namespace fiofuzz;
    if (size < kSelector) return 0;
    MemFile file(data + kSelector, size - kSelector);
    if (!file.ok()) return 0;
    read_all(file.path(), pick(kFormats, data[0]), pick(kRecsizes, data[1]),
             pick(kBufsizes, data[2]), pick(kDelims, data[3]), data[1], data[4]);
    return 0;
}
