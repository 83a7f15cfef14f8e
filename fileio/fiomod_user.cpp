// The answers of the user I/O module: only the layer's own codes pass,
// each from a call that gives it for the file, and the length of every
// read answer must lie inside the caller's buffer.
#include "fileio/fiomod_user.h"

#include <cerrno>

#include "fiomod.h"
#include "zarktypes.h"

namespace zark::fio {

namespace {

constexpr int32_t kEmptyRelative = 3; // an empty record of a relative file

// Whether n is the number of an error a system call gives: 1 to the
// highest Linux has (EHWPOISON), but the two numbers it leaves without an
// error (41 and 58, "Unknown error"). 0 is success, and a number above
// EHWPOISON no call gives, so a module's code with such a number is no
// system error (nor would its exit status say one: 0x0F000000 ends a run
// with 0, 0x0F00008D with 141, a signal's).
constexpr bool system_error_number(uint32_t n)
{
    return n >= 1 && n <= EHWPOISON && n != 41 && n != 58;
}
static_assert(EHWPOISON == 133 && !system_error_number(0) && system_error_number(EIO) &&
              !system_error_number(134));

// The errors of the layer that any call may give: -1, a record format or
// size not valid, a structure error, a system error (0x0F000000 + the
// number of a system error, no file class).
bool error(int32_t rc)
{
    switch (rc) {
    case FIO_RC_FAIL:
    case FIO_RC_NO_FORMAT:
    case FIO_RC_BAD_SIZE:
    case FIO_RC_STRUCTURE:
    case FIO_RC_BAD_LINE: return true;
    default: break;
    }
    const auto u = static_cast<uint32_t>(rc);
    constexpr auto kMark = static_cast<uint32_t>(ZK_RC_SYSTEM_MARK);
    return (u & ZK_CLASS_MASK) == 0 && (u & kMark) == kMark && system_error_number(u - kMark);
}

// The other codes of the layer, each given by some calls only: whether the
// call gives it for the file. A ZARKFILE's physical records are no text
// lines nor records of a relative file, end only where a record ends, and
// are never written as text to standard output.
bool gives(const FioControl &fio, ModuleCall call, int32_t rc)
{
    switch (rc) {
    case FIO_RC_TRUNCATED: return call == ModuleCall::get || call == ModuleCall::put;
    case FIO_RC_EOF: return call == ModuleCall::get || call == ModuleCall::position;
    case kEmptyRelative:
    case FIO_RC_TEXT_LINE:
    case FIO_RC_EOF_IN_RECORD: return call == ModuleCall::get && !zarkfile_records(fio);
    case FIO_RC_PADDED: return call == ModuleCall::put;
    case FIO_RC_STDOUT_WRITE: return call == ModuleCall::put && !zarkfile_records(fio);
    case FIO_RC_SHORT_DETECT:
    case FIO_RC_NOT_FOUND:
    case FIO_RC_BAD_OPENMODE:
    case FIO_RC_BAD_ORGANISATION: return call == ModuleCall::open;
    default: return false;
    }
}

}  // namespace

int32_t module_answer(const FioControl &fio, ModuleCall call, int32_t rc)
{
    if (rc == FIO_RC_OK || error(rc)) return rc;
    if (gives(fio, call, rc)) return rc;
    // Any other answer: to a record call of a ZARKFILE a record not whole
    // (the ZARKFILE damaged), else a wrong answer of the module.
    const bool record = call == ModuleCall::get || call == ModuleCall::put;
    return record && zarkfile_records(fio) ? int32_t{FIO_RC_TRUNCATED} : int32_t{FIO_RC_MODULE_ANSWER};
}

void module_read(const FioControl &fio, int32_t &rc, int32_t &reclen, int32_t bufsize)
{
    rc = module_answer(fio, ModuleCall::get, rc);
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
