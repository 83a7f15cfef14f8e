// The answers of the user I/O module as the record file layer passes them
// on (C++ only, inside the layer). The module stands in for the layer, so
// it answers with the layer's own codes; what it writes is checked before
// any caller takes it.
#ifndef ZARK_FILEIO_FIOMOD_USER_H
#define ZARK_FILEIO_FIOMOD_USER_H

#include <cstdint>

namespace zark::fio {

// The code passed on for a module's answer: a code of the layer (-1, 0 to
// 4, 10, 31 to 35, 50, 51, 98, 99, 105, or a system error 0x0F000000 +
// errno) as it stands, any other FIO_RC_MODULE_ANSWER.
int32_t module_answer(int32_t rc);

// After usrget: the answer as module_answer gives it; a record delivered
// (0, 1 or 105) with a length outside 0..bufsize (the size the caller
// gave) is FIO_RC_MODULE_ANSWER with the length 0, so that no caller reads
// past its buffer.
void module_read(int32_t &rc, int32_t &reclen, int32_t bufsize);

}  // namespace zark::fio

#endif  // ZARK_FILEIO_FIOMOD_USER_H
