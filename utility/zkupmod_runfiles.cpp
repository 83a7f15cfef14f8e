// The files of a run as one set, known before the run writes anything:
// what it reads, its log and the outputs it knows by name; every output
// open asks it (see zkupmod_runfiles.h).
#include "utility/zkupmod_runfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/zk_lookup.h"
#include "fileio/zark_unix_makros.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "zark.h"

namespace zark::run {

namespace {

RunFiles g_files;

// The file a data file of kind is, when the lookup finds one.
bool data_file(char kind, std::string &path)
{
    char found[FIO_RESULT_AREA + 2] = {};
    zark::fio::DataFileTrouble trouble;
    if (zark::fio::find_data_file(kind, found, &trouble) == 0) path = found;
    else path = trouble.path;
    return !path.empty();
}

// Whether a place can be the same file as another: a device (a terminal,
// /dev/null) is a stream of its own, and a place whose directory is not
// there is no file.
bool comparable(const FilePlace &place) { return place.known && !place.device; }

std::string text_of(const ZkName &name) { return std::string(zark::util::name_text(name)); }

int32_t refused(int32_t message, std::string_view name)
{
    word_final(ZK_RC_SAME_FILE, message, name);
    return ZK_RC_SAME_FILE;
}

// 86 (of the class cls) for an output that another output of the run
// is, the final message naming it: the text of 274 leaves room for 33 of
// the 79 characters for the name, that of 276 for 37.
constexpr std::size_t kShownWritten = 33;
constexpr std::size_t kShownTwice = 37;
int32_t again(uint32_t cls, int32_t message, std::string_view name)
{
    const auto code = static_cast<int32_t>(static_cast<uint32_t>(ZK_RC_WRITTEN_BEFORE) | cls);
    word_final(code, message, zark::msg::shown_name(name, message == kMsgOutputTwice ? kShownTwice : kShownWritten));
    return code;
}

}  // namespace

RunFiles &run_files() { return g_files; }

FilePlace place_in(int dir, const std::string &base)
{
    FilePlace place;
    struct stat st {};
    switch (zark::stat_at(dir, base.c_str(), st, AT_SYMLINK_NOFOLLOW)) {
    case zark::Found::Yes:
        return existing_place(st);
    case zark::Found::Failed:
        place.error = errno;
        return place;
    case zark::Found::No:
        break;
    }
    if (::fstat(dir, &st) != 0) {
        place.error = errno != 0 ? errno : EIO;
        return place;
    }
    place.known = !base.empty();
    place.id = FileId{st.st_dev, st.st_ino};
    place.base = base;
    return place;
}

void RunFiles::clear()
{
    lists_.clear();
    read_.clear();
    streams_.clear();
    log_.reset();
    outputs_.clear();
    output_keys_.clear();
    output_class_ = 0;
    built_ = false;
    written_.clear();
}

RunFiles::Key RunFiles::key_of(const FilePlace &place)
{
    return Key{place.exists, place.id.dev, place.id.ino, place.base};
}

int32_t RunFiles::add(Role role, const std::string &name, int stream, uint32_t cls)
{
    // A name the run refuses as none of the caller's descriptors (or
    // standard input or output closed at the start) is none of its files:
    // the run refuses it where it opens it.
    const int32_t refused = descriptor_refused(name, role == Role::Read ? Access::Read : Access::Write);
    if (refused == zk_rc_system(EBADF)) return 0;
    const bool standard = standard_stream(name);
    const std::string shown = standard ? std::string(stream == STDIN_FILENO ? "(stdin)" : "(stdout)") : name;
    if (refused != 0) return lookup_failed(refused & 0xFFFFFF, shown, cls);
    const FilePlace place = standard ? place_of_descriptor(stream) : place_of(name);
    if (place.error != 0) return lookup_failed(place.error, shown, cls);
    if (!comparable(place)) return 0;
    if (role == Role::Read) {
        // A socket read and a socket written are streams of their own: only
        // the log is not to be written into one the run reads.
        if (place.socket) {
            streams_.insert(key_of(place));
            return 0;
        }
        read_.insert(key_of(place));
        // A name that is a symbolic link: the link is the run's too (a
        // stored name that replaced it would change what the name reads).
        struct stat st {};
        if (!standard) {
            const zark::Found f = zark::stat_of(name.c_str(), st, false);
            if (f == zark::Found::Failed) return lookup_failed(errno, shown, cls);
            if (f == zark::Found::Yes && S_ISLNK(st.st_mode)) read_.insert(Key{true, st.st_dev, st.st_ino, {}});
        }
        return 0;
    }
    Named named{place, standard ? "(stdout)" : name};
    if (role == Role::Log) {
        log_ = std::move(named);
        return 0;
    }
    named.again = !output_keys_.insert(key_of(place)).second;
    outputs_.push_back(std::move(named));
    return 0;
}

int32_t RunFiles::build(const UtilityControl &u, LogWrite &when)
{
    clear();
    built_ = true;
    when = LogWrite::AsTheRunGoes;
    const auto read = [&](const std::string &name, uint32_t cls) { return add(Role::Read, name, -1, cls); };
    if (zk_name_is_set(&u.parfile_name))
        if (const int32_t rc = read(text_of(u.parfile_name), ZK_CLASS_PARMFILE); rc != 0) return rc;
    if (u.translation != ZK_XLATE_NONE && zk_name_is_set(&u.translate_name))
        if (const int32_t rc = read(text_of(u.translate_name), ZK_CLASS_TRANSLATE); rc != 0) return rc;
    for (const char kind : {FIO_DATA_MESSAGES, FIO_DATA_DEFAULTS}) {
        std::string path;
        if (data_file(kind, path))
            if (const int32_t rc = read(path, kind == FIO_DATA_MESSAGES ? ZK_CLASS_MESSAGES : ZK_CLASS_DEFAULTS); rc != 0)
                return rc;
    }
    if (const std::string library = km_library_file(u); !library.empty())
        if (const int32_t rc = read(library, 0); rc != 0) return rc;
    if (u.log_name.len != 0)
        if (const int32_t rc = add(Role::Log, text_of(u.log_name), -1, ZK_CLASS_LOGFILE); rc != 0) return rc;

    // The lists, expanded once: every name they give is a file the run
    // reads, also behind a name where the loops will stop (a file given is
    // not to be written, whether the run reaches it or not); the outputs
    // count up to there.
    if (const int32_t rc = lists_.build(u); rc != 0) return rc;
    const bool komp = u.direction == 1;
    output_class_ = komp ? ZK_CLASS_ZARKFILE : ZK_CLASS_OUTPUT;
    const uint32_t in_class = komp ? ZK_CLASS_INPUT : ZK_CLASS_ZARKFILE;
    const bool in_user = (komp ? u.in_user_io : u.zf_user_io) == 1;
    const bool out_user = (komp ? u.zf_user_io : u.out_user_io) == 1;
    if (!in_user)
        for (const std::string &name : lists_.read())
            if (const int32_t rc = add(Role::Read, name, STDIN_FILENO, in_class); rc != 0) return rc;
    if (out_user) return 0;
    // A literal output name is opened once for the names of its list
    // element, and stays open for the next element when it is the last of
    // the output list: one output, however many names go into it.
    bool open = false;
    for (const ListElement &el : lists_.elements()) {
        if (RunLists::by_member(el.o)) when = LogWrite::AtTheEnd;
        for (const ListName &n : el.names) {
            if (el.o.kind == ZK_OUT_NAME) {
                if (open) continue;
                open = true;
            } else if (el.o.kind != ZK_OUT_SUBST) {
                continue;
            }
            if (const int32_t rc = add(Role::Output, n.out, STDOUT_FILENO, output_class_); rc != 0) return rc;
        }
        open = open && el.o.kind == ZK_OUT_NAME && el.o.last;
    }
    return 0;
}

bool RunFiles::is_log(const FilePlace &place) const
{
    const RunState &st = state();
    if (st.has_log && place.exists && (place.id == st.log || place.id == st.log_written)) return true;
    return log_ && log_->place == place;
}

std::string RunFiles::log_name() const { return log_ ? log_->name : state().log_name; }

int32_t RunFiles::log_conflict() const
{
    if (!log_) return 0;
    const bool output =
        std::any_of(outputs_.begin(), outputs_.end(), [&](const Named &o) { return o.place == log_->place; });
    const Key log = key_of(log_->place);
    return output || read_.contains(log) || streams_.contains(log) ? refused(kMsgLogIsRunFile, log_->name) : 0;
}

int32_t RunFiles::output_conflict() const
{
    for (const Named &out : outputs_) {
        if (read_.contains(key_of(out.place))) return refused(kMsgOutputIsRead, out.name);
        if (out.again) return again(output_class_, kMsgOutputTwice, out.name);
    }
    return 0;
}

int32_t RunFiles::refuse_output(const FilePlace &place, std::string_view name)
{
    if (place.error != 0) return zk_rc_system(place.error);
    if (!comparable(place)) return 0;
    if (is_log(place)) return refused(kMsgLogIsRunFile, log_name());
    const Key key = key_of(place);
    if (read_.contains(key)) return refused(kMsgOutputIsRead, name);
    // The file an earlier output opened, or the name it takes: the open
    // would replace or write into what that output holds.
    if (written_.contains(key)) return again(0, kMsgWrittenEarlier, name);
    if (built_) written_.insert(key);
    return 0;
}

void RunFiles::output_made(const FileId &id)
{
    if (built_) written_.insert(Key{true, id.dev, id.ino, {}});
}

}  // namespace zark::run
