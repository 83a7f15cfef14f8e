// The answers of the user I/O module as the record file layer passes them
// on (C++ only, inside the layer). The module stands in for the layer, so
// it answers with the layer's own codes, and each call with the codes that
// call of the layer gives for that file; what it writes is checked before
// any caller takes it. Also the bound the layers above put on a record the
// user's record exits hand back.
#ifndef ZARK_FILEIO_FIOMOD_USER_H
#define ZARK_FILEIO_FIOMOD_USER_H

#include <cstddef>
#include <cstdint>

#include "fiomod.h"

namespace zark::fio {

// The five calls of the module.
enum class ModuleCall { open, get, put, position, close };

// The code passed on for the module's answer to a call on fio, every call
// of every user handle. An error of the layer that any call gives (-1, 34,
// 35, 50, 51, a system error 0x0F000000 + the number of an error a system
// call gives: 1 to 133, but 41 and 58) stands; any other code of the layer
// stands only from a call that gives it for that file:
// - open: 10 (a short probe), 31, 32, 33;
// - get: 1 (cut), 2 (the end of the input); and, but from a ZARKFILE's
//   physical records (a handle opened with recformat 256 or more), 3 (an
//   empty record of a relative file), 98 (a text line refused), 105 (the
//   end inside a record);
// - put: 1 (cut), 4 (padded) and, but to a ZARKFILE's physical records,
//   99 (text to standard output failed);
// - position: 2 (a seek that found no place);
// - close: none.
// Any other answer is FIO_RC_MODULE_ANSWER (43), but that of a get or a put
// of a ZARKFILE's physical record is FIO_RC_TRUNCATED: the record was not
// handed over or back whole, which the container takes as it takes a
// record cut (the ZARKFILE is damaged). So no caller takes a module's
// answer for a success, a warning, the end of its input or an error of
// another call.
int32_t module_answer(const FioControl &fio, ModuleCall call, int32_t rc);

// After usrget, for every answer: the answer as module_answer gives it;
// the end of the input (2) has the length 0; any other answer whose length
// lies outside 0..bufsize (the size the caller gave), whatever its code
// (a record, a cut record, a text line cut or holding a zero byte, an
// error), is FIO_RC_MODULE_ANSWER with the length 0, so that no caller
// reads or translates past its buffer.
void module_read(const FioControl &fio, int32_t &rc, int32_t &reclen, int32_t bufsize);

// Whether a user handle carries a ZARKFILE's physical records (opened with
// recformat 256 or more: the ZARKFILE's format + 256 on writing, 256 on
// reading).
inline bool zarkfile_records(const FioControl &fio) { return fio.format == FIO_RECFM_DETECT; }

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
