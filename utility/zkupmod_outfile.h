// zark - the files a run writes (C++ only, inside the utility).
//
// Every regular file a run writes, a ZARKFILE or a restored file, is made
// under a temporary name in the directory of its real name and renamed
// into place, after fsync, only when its part of the run succeeded; a
// failure removes the temporary file. An existing file therefore stays as
// it was, and no partial file ever carries the real name. What a name
// opens decides, never the text of the name: standard output (an empty or
// blank name), devices, FIFOs, pipes and files of the user I/O module are
// written directly, and so is a name of one of the descriptors the caller
// handed the run (/dev/stdout, /dev/fd/3), through that descriptor as it
// was opened (an append stays an append; a name of any other descriptor
// reaches nothing, zkupmod_descriptors.h); any other regular file is
// protected whatever
// its name (/dev/shm/x included).
//
// An existing file that the user may write in a directory the user may
// not write is built as a temporary file in the system's temporary
// directory (TMPDIR, else /tmp; the file has no name there) and copied
// over the existing file, which is then synced, only when its part of the
// run succeeded. When no such file can be made the run stops before the
// existing file is opened. The file copied over is the one examined when
// the run began: it is opened then, without following a symbolic link and
// without waiting (a name that turns out to be a FIFO or anything else but
// that file is refused, naming it), and the copy stops before its first
// write when the name no longer holds it. After the copy the name must
// still hold the file written; else the whole new content is kept under a
// name in the temporary directory and the run says so. The signals that
// end the run are held from the first write over the file until it is
// whole, cut to its length and synced (or its content kept). When a write
// over it fails half way, the whole new content is kept likewise (the
// existing file is then incomplete). A regular file that a name of
// another process's descriptor reaches but no path does (a removed file) is
// copied over the same way.
//
// Names the user gives are opened as an open would: symbolic links are
// followed to the file they name, which is then replaced. Names stored in
// a ZARKFILE never lead outside the output directory: each directory of
// the stored name is opened without following a symbolic link, and the
// file is renamed into place in it, replacing a link of that name, never
// writing through it.
#ifndef ZARK_UTILITY_ZKUPMOD_OUTFILE_H
#define ZARK_UTILITY_ZKUPMOD_OUTFILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/zk_lookup.h"
#include "utility/zkupmod_run.h"

namespace zark::run {

// A name of a name area or list that stands for standard input or output:
// empty, or a blank first.
bool standard_stream(std::string_view name);

// The name with its final symbolic links followed (a link's directory
// stays as the name has it). Empty with errno ELOOP for a loop, or with
// the error of a lookup that failed (zark::found).
std::string followed_name(std::string path);

// Room for size bytes in fd, taken where the file system can do so without
// changing the file (its length stays), so that a full disk is found before
// a byte of it is written over. A file system without it is written all the
// same. 0 or the error number.
int reserve_room(int fd, off_t size);

// The directory for files kept or copied into place: TMPDIR, else /tmp.
const char *temporary_directory();

// Eight letters of a temporary name that an exclusive create tries, into
// out (no memory taken).
void random_letters(char (&out)[9]);

// A name's directory ("." when it has none) and base name.
std::pair<std::string, std::string_view> split_name(std::string_view name);

// The place of an output whose name comes from a ZARKFILE: the output
// directory the user gave (outpath, or the working directory), the
// directories of the stored name below it (none of them "", "." or ".."),
// and the stored base name.
struct StoredTarget {
    std::string dir;
    std::vector<std::string> parts;
    std::string base;
};

// One file of the run: nothing, a file written directly (the open uses the
// name), a temporary file beside the real name, or a file built elsewhere
// and copied over an existing one.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Prepares the file for a name the user gave. 0 or a system code
    // (zk_rc_system) for a directory that cannot be opened or written; 85
    // or 86 for a file of the run (RunFiles::refuse_output), which then
    // counts the file made as an output of the run.
    int32_t begin_named(std::string_view name);

    // Prepares the file for a stored name. 0, 9 (a directory of the stored
    // name is missing or a symbolic link), 85, 86 or a system code.
    int32_t begin_stored(const StoredTarget &target);

    // Prepares the file as one written through the process's descriptor
    // fd, as it was opened (a file appended to stays appended to; nothing
    // is truncated, replaced or removed). 0, or EBADF for a descriptor not
    // open for writing.
    int32_t begin_through(int fd);

    // True when the file is written through a descriptor on a terminal.
    bool terminal() const;

    // The descriptor the next write open takes; -1 writes by name.
    int descriptor() const { return fd_; }

    // The identity the real name holds once the file is in place; false
    // when the file is written directly.
    bool identity(FileId &id) const;

    // True when the file is built elsewhere and copied over the existing
    // file on commit.
    bool copies() const { return !copy_to_.empty(); }

    // The file is complete: flushed to the disk and renamed into place (or
    // copied over the existing file, which is then flushed). 0, or a system
    // code (the temporary file is then removed). A copy that finds the
    // name holding another file than the one examined at the start writes
    // nothing and answers ESTALE; one that finds it so after the copy
    // keeps the new content and answers ESTALE too (the final message
    // names the file).
    int32_t commit();

    // The file's part of the run failed: the temporary file is removed and
    // the real name keeps what it held.
    void discard();

    // True when the file is being built apart from its name (a temporary
    // file, or one copied over the existing file on commit), so that its
    // commit can wait.
    bool apart() const { return fd_ >= 0; }

    // The file's content is not to take its name: the real name keeps what
    // it held, and the content is kept under "<base>.zark-<8 letters>",
    // beside the name (or, for a file copied over, in the temporary
    // directory); kept() names it, empty when nothing could be kept.
    void keep_aside();

    // After a commit that failed while writing over an existing file: that
    // file (now incomplete, or empty when it was not written), and where
    // the whole new content is kept (empty when no copy could be kept).
    // Both empty otherwise.
    const std::string &incomplete() const { return incomplete_; }
    const std::string &kept() const { return kept_; }

    // After a commit that failed reading the copy built elsewhere (not
    // writing over the file): the file that failed, the copy as kept (or
    // the directory it was built in). Empty otherwise.
    const std::string &failed() const { return failed_; }

private:
    // How the copy tests that the name still holds the file it writes:
    // not at all (None: no copy), the path's final link not followed
    // (Link), or as an open follows it (Follow: a name of a descriptor).
    enum class NameCheck : uint8_t { None, Link, Follow };

    int32_t start_named(std::string_view name);
    int32_t start_stored(const StoredTarget &target);
    int32_t noted(int32_t rc) const;
    int32_t create(int dir, std::string_view base, bool keep_mode, mode_t mode);
    // Where take_name finds the name: by its path, or in dir alone (a
    // name stored in a ZARKFILE).
    enum class Lookup : uint8_t { ByPath, InDirectory };
    int32_t take_name(int dir, const std::string &path, std::string_view base, const struct stat *st,
                      const std::string &dir_name, Lookup lookup);
    int32_t begin_copy(const std::string &path, const struct stat &st, NameCheck check, int32_t why,
                       const std::string &dir, int at = -1, std::string_view base = {}, int build_in = -1);
    int32_t make_elsewhere(std::string_view base, int at = -1);
    zark::Found name_holds_file() const;
    int32_t copy_over();
    void keep_result(off_t size);
    void forget_temp();

    int dir_ = -1;
    int fd_ = -1;
    int pending_ = -1;        // the temporary name's entry for signals
    std::string temp_;
    std::string base_;
    std::string copy_to_;     // the existing file the data is copied over
    std::string copy_dir_;    // the temporary directory a result is kept in
    int copy_at_ = -1;        // the directory of a stored name copied over
    std::string copy_base_;   // and the file's name in it
    int copy_fd_ = -1;        // that file, opened when the run began
    std::string dir_name_;    // the directory of the name, as messages call it
    NameCheck check_ = NameCheck::None;
    bool linkable_ = false;   // the data has no name yet and can be given one
    bool through_ = false;    // fd_ is the file itself (a descriptor of the
                              // process, or a device), written as it is
    FileId copy_id_{};
    std::string incomplete_;
    std::string kept_;
    std::string failed_;
};

// The ZARKFILE of a compression and the output file of a decompression.
OutputFile &zarkfile_output();
OutputFile &member_output_file();
// The member output file, if the run made one, discarded (the end of a
// run that made none allocates none).
void discard_member_output();

// The stored place of the next output open, set by the member output rule
// and taken (cleared) by the open.
void set_stored_target(StoredTarget target);
std::optional<StoredTarget> take_stored_target();

// The directories of a stored target, the output directory as the user
// gave it, the stored ones below it without following symbolic links: a
// descriptor of the last one, or -1 (errno set; stored_part tells whether
// a stored directory failed, and the run's final message then names that
// directory and says whether it is a symbolic link or missing).
int open_stored_directory(const StoredTarget &target, bool &stored_part);

// The end of an output's part of the run, after its close: with status 0
// the file is committed (a failure becomes status, OR cls), otherwise it is
// discarded. A file copied over an existing one is committed with the
// signals held; when the copy failed half way, or the name no longer held
// the file after it, lines say that the existing file is incomplete and
// where the new content is kept.
void finish_output(UtilityControl &u, OutputFile &file, uint32_t cls);

// Those lines, when the last commit of file failed half way through a
// copy over an existing file, or kept its content elsewhere.
void tell_incomplete(MsgHandle **slot, const OutputFile &file);

// A member's output takes its name only once what follows the member in
// the ZARKFILE confirms it: the member behind it read (or passed over) to
// its own end - the next header behind that, the end of the ZARKFILE, or
// a failure the reader meets only behind what it took of that member whole
// (zrk_failed_behind_member) - or the end of the ZARKFILE itself. Nothing
// less confirms: a header moved in front of a member's last blocks shows
// only where the blocks of the writer it came from begin, anywhere in the
// member it starts, and a member the run refuses (its output cannot be
// named or opened) is no member read. Until then the output is held,
// complete, apart from its name: a file closed, an output of the user I/O
// module open, its close waiting. Every method and every member rule takes
// this rule; the file loop calls it where a member ends (member_ended).
//
// hold_next_member: the next close of the output of a member that
// succeeded holds it (when it is built apart from its name, or written
// through the module) instead of ending it.
void hold_next_member();

// close_zarkout, in place of the close of the output's handle: true when
// the handle, one of the user I/O module, is held (taken from u.fio_slot,
// its close deferred); false when it is to be closed now.
bool hold_member_handle(UtilityControl &u);

// close_zarkout's end of the member output file: as finish_output, or held.
void finish_member_output(UtilityControl &u, uint32_t cls);

// Every output held takes its name, in order (the module is told to keep
// its file). 0, or the code (OR cls) of a commit or close that failed; the
// final message then names its file.
int32_t confirm_held(UtilityControl &u, uint32_t cls);

// After a failure: no held output takes its name. Each file is kept aside
// (OutputFile::keep_aside), the module told to discard its file, and a
// line names each and where what was read of its member is kept (at every
// show level but none).
void drop_held(UtilityControl &u);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_OUTFILE_H
