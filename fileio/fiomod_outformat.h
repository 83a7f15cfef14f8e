// zark - record file access: the record format a write open takes.
//
// A caller that has to know the output format before it opens the file (to
// tell whether a delimiter of its own applies to it) asks here instead of
// repeating the open's rules: the format argument and the file attributes
// are read exactly as fiopen reads them on writing.
#ifndef ZARK_FILEIO_FIOMOD_OUTFORMAT_H
#define ZARK_FILEIO_FIOMOD_OUTFORMAT_H

#include <cstdint>

namespace zark::fio {

// The RecordFormat a write open makes of recformat (Unspecified or
// negative: taken from the attributes when attrlen is above 0) and of the
// attrlen file attribute bytes: what fiopen writes back into recformat.
int32_t write_format(int32_t recformat, int32_t attrlen, const uint8_t *attributes);

}  // namespace zark::fio

#endif  // ZARK_FILEIO_FIOMOD_OUTFORMAT_H
