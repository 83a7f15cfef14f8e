// zark - writes that wait where a descriptor does not block (C++ only).
//
// Whoever hands zark a descriptor may have left it non-blocking
// (O_NONBLOCK). zark's reads wait on such a descriptor; so do its writes:
// the file streams (fiomod_core.cpp), the log, and standard error, which
// every message, listing and final line of a run goes through. stdio alone
// would drop the bytes such a descriptor refuses for now (EAGAIN).
#ifndef ZARK_FILEIO_FIOMOD_WAITING_H
#define ZARK_FILEIO_FIOMOD_WAITING_H

#include <cstddef>
#include <cstdio>

namespace zark::fio {

// All of n bytes into fd: an interrupted write is made again, and where a
// descriptor that does not block has no room, the write waits (poll) for
// it. The count written: fewer than n when a write fails (errno says why;
// EIO for a write that wrote nothing).
std::size_t write_whole(int fd, const void *data, std::size_t n);

// For its life, standard error writes through a stream that waits where
// descriptor 2 does not block. Nothing changes where descriptor 2 blocks,
// or where standard error waits already (an enclosing guard). Guards end
// in the reverse order of their start, as the log's stand-in does.
class StandardErrorWaits {
public:
    StandardErrorWaits();
    ~StandardErrorWaits();
    StandardErrorWaits(const StandardErrorWaits &) = delete;
    StandardErrorWaits &operator=(const StandardErrorWaits &) = delete;

private:
    FILE *caller_ = nullptr;  // standard error as it was; null: unchanged
};

}  // namespace zark::fio

#endif  // ZARK_FILEIO_FIOMOD_WAITING_H
