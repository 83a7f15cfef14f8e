// zark - the log file of a run (C++ only, inside the utility).
//
// The log replaces standard error while the run lasts. An existing regular
// file named as the log is never truncated or replaced before the run
// knows it is none of its own files: the log is written under a temporary
// name beside it (or built in the temporary directory when its directory
// may not be written, as other outputs are, zkupmod_outfile.h) and takes
// the name at the end of the run; when the run stops with 85 because the
// log is one of its files, the temporary file is removed and the file
// stays as it was. A log that does not exist yet, a device (a terminal,
// /dev/null), a FIFO and the names under /dev and /proc are opened as
// they are.
#ifndef ZARK_UTILITY_ZKUPMOD_FILES_LOG_H
#define ZARK_UTILITY_ZKUPMOD_FILES_LOG_H

#include <cstdint>

#include "utility/zkupmod_outfile.h"

namespace zark::run {

class LogFile {
public:
    LogFile() = default;
    ~LogFile() { (void)restore(); }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Standard error to the log file name; the run's state learns the
    // log's files (for refuse_log). 0, or errno OR 0xDF000000 after
    // "Can't open log file" on the old standard error (which stays).
    int32_t to(const char *name);

    // Standard error back to the caller's, and a log that replaces an
    // existing file renamed into place (or copied over it, with the
    // signals held). 0, or errno OR 0xDF000000 when the log cannot take
    // its name (its temporary file is then removed; a copy that failed
    // half way is told by tell_incomplete(file())).
    int32_t restore();

    const OutputFile &file() const { return file_; }

    // The run stops because the log is one of its files: standard error
    // back to the caller's, and a log that would replace an existing file
    // removed (that file stays as it was). A log made new keeps what the
    // run wrote into it.
    void drop();

private:
    int saved_ = -1;
    OutputFile file_;
};

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_FILES_LOG_H
