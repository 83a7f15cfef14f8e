// zark - the log file of a run, and the standard descriptors (C++ only,
// inside the utility).
//
// The log replaces standard error while the run lasts and is written into
// the file the user named: that file is opened at the start for writing
// without truncating it (a file the user may not write is refused there)
// and is never replaced, so it keeps its inode, owner, permissions and
// links. A name of one of the process's descriptors (/dev/stderr, /dev/fd/N)
// is written through that descriptor as it was opened: an append stays an
// append, and nothing is truncated. What the name opens decides how, never
// the text of the name:
// - a terminal, a pipe, a FIFO, a device, a file the open made new and a
//   file reached through a descriptor are written as the run goes;
// - any other existing regular file is written only once the run knows it
//   is none of its own files. The names the run knows before its first line
//   are checked then (RunFiles, zkupmod_runfiles.h); where that check is
//   complete, the file is emptied and written as the run goes, so that it
//   can be followed.
//   Where outputs take their names from the ZARKFILE's members ([], [name],
//   [pattern], [*]), the lines wait in a temporary file (nameless, in
//   TMPDIR, else in memory) and are copied into the log at the end of the
//   run, with the signals held; a run that stops with 85 because the log is
//   one of its files leaves it as it was.
// Every line is written whole or counts as not written. A line that cannot
// be written into the log (a full disk, /dev/full, an I/O error), or lines
// that cannot be copied into it at the end, make the run end with 180
// unless it failed already: the whole log is then kept under a name in the
// temporary directory (a copy of every line is kept while the run writes
// the log as it goes), or, when even that fails, shown on standard error.
#ifndef ZARK_UTILITY_ZKUPMOD_FILES_LOG_H
#define ZARK_UTILITY_ZKUPMOD_FILES_LOG_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"

namespace zark::run {

// The final message when the log's lines could not be copied into it and
// no copy of them could be kept either (they are shown on standard error).
inline constexpr int32_t kMsgLogShown = 382;

// Where a name leads: the file an open of it reaches (as the system
// resolves it, so /dev/stdout, /dev/fd/1 and /proc/self/fd/1 lead to what
// descriptor 1 is; its final symbolic link is not followed unless follow
// is set), or, when there is none, the directory and base name it would be
// made under (its final symbolic links followed). Two places are the same
// when both are one existing file (device and inode, so hard links too)
// or the same name in the same directory.
struct FilePlace {
    bool known = false;     // false when not even the directory exists
    bool exists = false;
    bool device = false;    // a character device (a terminal, /dev/null)
    FileId id{};            // the file, or its directory
    std::string base;       // the base name when the file does not exist
    bool operator==(const FilePlace &o) const
    {
        return known && o.known && exists == o.exists && id == o.id && base == o.base;
    }
};
FilePlace place_of(const std::string &name, bool follow = true);
FilePlace place_of_descriptor(int fd);

// How the log is written: as the run goes, or (an existing file, where
// outputs whose names members give ([], [name], [pattern], [*]) may follow
// and are tested only when they are opened) its lines waiting until the
// end of the run (RunFiles::build tells which).
enum class LogWrite : uint8_t { AsTheRunGoes, AtTheEnd };

// The standard descriptors 0, 1 and 2: one closed when a run (or the
// program) begins would be taken by the first file opened, which the
// standard stream would then read or write. Each closed one is held on
// /dev/null, opened the other way (standard input for writing, standard
// output and error for reading), so that reading standard input or writing
// standard output still fails as on a closed descriptor. The program holds
// them for its life; a zarkup call holds them while it runs and closes them
// again at its end, leaving the caller's process as it was.
class StandardHeld {
public:
    StandardHeld();
    ~StandardHeld();
    StandardHeld(const StandardHeld &) = delete;
    StandardHeld &operator=(const StandardHeld &) = delete;

    // Held for the life of the process: nothing is closed at the end.
    void keep() { held_ = 0; }

private:
    unsigned held_ = 0;  // bit n: descriptor n is held here
    FileId null_{};
};

class LogFile {
public:
    LogFile() = default;
    ~LogFile()
    {
        zark::c_boundary([this] { (void)restore(); }, [](zark::Thrown) {});
    }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Standard error to the file name opens (made when it does not exist;
    // a name of a descriptor of the process is that descriptor); when as
    // RunFiles::build set it. The run's state learns the log's files (for
    // RunFiles::refuse_output). 0, or errno OR 0xDF000000 after "Can't
    // open log file" and the name on the old standard error (which stays;
    // the file is as it was).
    int32_t to(const char *name, LogWrite when);

    // Standard error back to the caller's; lines that waited are copied
    // into the log (the signals held). 0, or 180 OR 0xD0000000 when a line
    // could not be written into the log, or lines that waited could not be
    // copied: the log's lines are then kept (lines().kept() names the copy;
    // tell_incomplete(lines()) tells it), or, when no copy could be kept,
    // written to the caller's standard error.
    int32_t restore();

    const OutputFile &lines() const { return lines_; }

    // After restore() answered 180: a line that says the log was not
    // written whole, naming it and the system's error (when a write into
    // the log failed), and one that names where its lines are kept.
    void tell(MsgHandle **slot) const;

    // The run stops because the log is one of its files: standard error
    // back to the caller's, and lines that waited dropped (the file stays
    // as it was). A log written as the run went keeps what it got.
    void drop();

private:
    void close_log();
    // Standard error's stream back to the caller's.
    void caller_stream();
    // One line of standard error's stream (the stream's write function).
    static ssize_t put(void *log, const char *data, std::size_t size);

    int saved_ = -1;        // the caller's standard error
    int fd_ = -1;           // the log file
    bool through_ = false;  // fd_ is a descriptor of the process, as it was opened
    bool direct_ = false;   // written as the run goes (else the lines wait)
    bool failed_ = false;   // a line was not written whole where it goes
    FILE *stream_ = nullptr;  // standard error's stream while the log is open
                              // (the process's one stream of logs)
    FILE *caller_ = nullptr;  // the caller's
    OutputFile lines_;      // the lines that wait, or the copy of those written
    std::string name_;      // the log's name as given
    int error_ = 0;         // the system's error of the first write into the
                            // log that failed
};

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_FILES_LOG_H
