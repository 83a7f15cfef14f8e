// The answers of the user I/O module: only the layer's own codes pass, and
// the length of every read answer must lie inside the caller's buffer.
#include "fileio/fiomod_user.h"

#include "fiomod.h"
#include "zarktypes.h"

namespace zark::fio {

int32_t module_answer(int32_t rc)
{
    switch (rc) {
    case FIO_RC_FAIL:
    case FIO_RC_OK:
    case FIO_RC_TRUNCATED:
    case FIO_RC_EOF:
    case 3:  // an empty record of a relative file
    case FIO_RC_PADDED:
    case FIO_RC_SHORT_DETECT:
    case FIO_RC_NOT_FOUND:
    case FIO_RC_BAD_OPENMODE:
    case FIO_RC_BAD_ORGANISATION:
    case FIO_RC_NO_FORMAT:
    case FIO_RC_BAD_SIZE:
    case FIO_RC_STRUCTURE:
    case FIO_RC_BAD_LINE:
    case FIO_RC_TEXT_LINE:
    case FIO_RC_STDOUT_WRITE:
    case FIO_RC_EOF_IN_RECORD: return rc;
    default: break;
    }
    // A system error: the mark in bits 24 to 27, no file class.
    const auto u = static_cast<uint32_t>(rc);
    constexpr auto kMark = static_cast<uint32_t>(ZK_RC_SYSTEM_MARK);
    if ((u & ZK_CLASS_MASK) == 0 && (u & kMark) == kMark) return rc;
    return FIO_RC_MODULE_ANSWER;
}

int32_t module_open_answer(int32_t rc)
{
    rc = module_answer(rc);
    return rc >= FIO_RC_TRUNCATED && rc <= FIO_RC_PADDED ? FIO_RC_MODULE_ANSWER : rc;
}

void module_read(int32_t &rc, int32_t &reclen, int32_t bufsize)
{
    rc = module_answer(rc);
    if (rc == FIO_RC_EOF) {
        reclen = 0;
        return;
    }
    if (reclen < 0 || reclen > (bufsize > 0 ? bufsize : 0)) {
        rc = FIO_RC_MODULE_ANSWER;
        reclen = 0;
    }
}

}  // namespace zark::fio
