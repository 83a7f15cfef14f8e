// The answers of the user I/O module as the record file layer passes them
// on (C++ only, inside the layer). The module stands in for the layer, so
// it answers with the layer's own codes; what it writes is checked before
// any caller takes it. Also the bound the layers above put on a record the
// user's record exits hand back.
#ifndef ZARK_FILEIO_FIOMOD_USER_H
#define ZARK_FILEIO_FIOMOD_USER_H

#include <cstddef>
#include <cstdint>

#include "fiomod.h"

namespace zark::fio {

// The code passed on for a module's answer: a code of the layer (-1, 0 to
// 4, 10, 31 to 35, 50, 51, 98, 99, 105, or a system error 0x0F000000 +
// errno) as it stands, any other FIO_RC_MODULE_ANSWER.
int32_t module_answer(int32_t rc);

// The code passed on for usropn's answer: as module_answer, and an answer
// that only a record call gives (1 cut, 2 end of the input, 3 an empty
// record, 4 padded) is FIO_RC_MODULE_ANSWER: the open failed, and its
// caller must not take it for a warning or the end of the input.
int32_t module_open_answer(int32_t rc);

// After usrget, for every answer: the answer as module_answer gives it;
// the end of the input (2) has the length 0; any other answer whose length
// lies outside 0..bufsize (the size the caller gave), whatever its code
// (a record, a cut record, a text line cut or holding a zero byte, an
// error), is FIO_RC_MODULE_ANSWER with the length 0, so that no caller
// reads or translates past its buffer.
void module_read(int32_t &rc, int32_t &reclen, int32_t bufsize);

// fiocls of a file written whose part of the run failed: a user I/O
// module's usrcls finds USR_CLOSE_DISCARD in rc on entry (so that it keeps
// nothing of the file under its name); any other handle is closed as
// fiocls closes it.
void discard_close(FioControl **handle, int32_t *rc);

// Whether a record that user code handed back and that begins inside an
// area of the run (size bytes at area) ends inside it too; one that begins
// elsewhere is that code's own memory, which no check can bound.
inline bool ends_inside(const uint8_t *record, int32_t length, const uint8_t *area, std::size_t size)
{
    const auto r = reinterpret_cast<std::uintptr_t>(record);
    const auto a = reinterpret_cast<std::uintptr_t>(area);
    if (area == nullptr || r < a || r - a >= size) return true;
    return static_cast<std::size_t>(length) <= size - (r - a);
}

}  // namespace zark::fio

#endif  // ZARK_FILEIO_FIOMOD_USER_H
