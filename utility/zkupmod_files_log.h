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
//   [pattern], [*]), the lines are written into the log at the end of the
//   run, with the signals held; a run that stops with 85 because the log is
//   one of its files leaves it as it was.
// Every line of the run is held in one place, a file in memory (else a
// nameless file in TMPDIR), from the log's open to the end of the run: the
// lines written at the end come from there, and so does every line a log
// written as the run goes did not take. A line the log does not take whole
// (a full disk, /dev/full, an I/O error, a pipe or FIFO whose reader has
// gone, never a SIGPIPE) or lines that cannot be written into it at the
// end leave the log not written whole: its lines are then kept whole under
// a name in the temporary directory, or, where that cannot be done, shown
// on the caller's standard error; a line that the place they are held in
// does not take sends them there at once. One line says so (tell): the
// log's name, the system's error and where its lines are, and the run ends
// with 180 unless it failed otherwise (its own final message then follows
// on the caller's standard error). A copy is kept only where that line
// names it.
#ifndef ZARK_UTILITY_ZKUPMOD_FILES_LOG_H
#define ZARK_UTILITY_ZKUPMOD_FILES_LOG_H

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"

namespace zark::run {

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
    bool socket = false;    // a socket
    FileId id{};            // the file, or its directory
    std::string base;       // the base name when the file does not exist
    int error = 0;          // the system's error of a lookup that failed
                            // (neither ENOENT nor ENOTDIR): nothing is
                            // known of the place
    bool operator==(const FilePlace &o) const
    {
        return known && o.known && exists == o.exists && id == o.id && base == o.base;
    }
};
FilePlace place_of(const std::string &name, bool follow = true);
FilePlace place_of_descriptor(int fd);
// The place of the existing file st describes.
FilePlace existing_place(const struct stat &st);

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
        zark::c_boundary([this] { close(); }, [](zark::Thrown) {});
    }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Standard error to the file name opens (made when it does not exist;
    // a name of a descriptor of the process is that descriptor); when as
    // RunFiles::build set it. The run's state learns the log's files (for
    // RunFiles::refuse_output). 0, or errno OR 0xDF000000 after "Can't
    // open log file" and the name on the old standard error (which stays;
    // the file is as it was, a file the open made removed again). Where
    // no place can hold the lines (no file in memory, and none in the
    // temporary directory), the log is not opened at all: the line of the
    // message file slot (when one is open) names the temporary directory
    // and the system's error. failed() names the file that failed.
    int32_t to(const char *name, LogWrite when, MsgHandle **slot);
    const std::string &failed() const { return failed_; }

    // The end of the run's lines: standard error's descriptor back to the
    // caller's, and the lines held for the end written into the log. True
    // when the log holds every line (or the run has none). False when it
    // does not: where telling is set (tell() then says where they are),
    // they are kept whole under a name in the temporary directory, or else
    // shown on the caller's standard error; otherwise they are lost. Until
    // close(), standard error's stream writes to the caller's standard
    // error, never ending the process with SIGPIPE, and notes a line that
    // does not reach it.
    bool end(bool telling);

    // After end() answered false: the one line that names the log, the
    // system's error and where its lines are. A kept copy that the line
    // does not reach the caller's standard error to name is removed.
    void tell(MsgHandle **slot);

    // The run stops because the log is one of its files: standard error
    // back to the caller's, and the lines held for the end dropped (the
    // file stays as it was). A log written as the run went keeps what it
    // got.
    void drop();

    // Standard error's stream back to the caller's (end() first, when it
    // has not been).
    void close();

private:
    // Where the run's lines are: in the log (held whole meanwhile), kept
    // under a name, all shown on the caller's standard error, those the
    // log lacks shown there (the log holds those before), or nowhere.
    enum class Where : uint8_t { InLog, Kept, Shown, Lacking, Lost };

    // One line of standard error's stream (the stream's write function).
    static ssize_t put(void *log, const char *data, std::size_t size);
    void hold(const char *data, std::size_t size);
    // The lines held so far and data onto the caller's standard error;
    // lines from now on go there as well.
    void show_from_here(const char *data, std::size_t size, bool held_too);
    bool show(const char *data, std::size_t size);
    bool shown() const { return where_ == Where::Shown || where_ == Where::Lacking; }
    int write_into_log();
    bool keep();
    void release_held();
    void close_log();

    int saved_ = -1;        // the caller's standard error
    int fd_ = -1;           // the log file
    int held_ = -1;         // every line of the run, from the log's open on
    bool through_ = false;  // fd_ is a descriptor of the process, as it was opened
    bool direct_ = false;   // written as the run goes (else at the end)
    bool ended_ = false;    // end() has run
    bool held_whole_ = true;  // held_ took every line
    bool show_failed_ = false;  // a line shown did not reach the caller's
                                // standard error
    Where where_ = Where::InLog;
    int error_ = 0;         // the system's error that left the log without lines
    FILE *stream_ = nullptr;  // standard error's stream while the log is open
                              // (the process's one stream of logs)
    FILE *caller_ = nullptr;  // the caller's
    std::string name_;      // the log's name as given
    std::string failed_;    // what a failed to() names: the log, or the
                            // temporary directory that cannot hold its lines
    char kept_[PATH_MAX + 256] = {};  // the name its lines are kept under
};

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_FILES_LOG_H
