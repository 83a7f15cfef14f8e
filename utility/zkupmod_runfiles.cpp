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

// Whether a file of the run is a socket (standard input or output by its
// descriptor stream).
bool socket_at(const std::string &name, int stream)
{
    struct stat st {};
    const int rc = standard_stream(name) ? ::fstat(stream, &st) : ::stat(name.c_str(), &st);
    return rc == 0 && S_ISSOCK(st.st_mode);
}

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
    if (::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        place.known = true;
        place.exists = true;
        place.device = S_ISCHR(st.st_mode);
        place.id = FileId{st.st_dev, st.st_ino};
        return place;
    }
    if (::fstat(dir, &st) != 0) return place;
    place.known = !base.empty();
    place.id = FileId{st.st_dev, st.st_ino};
    place.base = base;
    return place;
}

void RunFiles::clear()
{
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

void RunFiles::add(Role role, const std::string &name, int stream)
{
    // A name the run refuses as none of the caller's descriptors (or
    // standard input or output closed at the start) is none of its files.
    if (descriptor_refused(name, role == Role::Read ? Access::Read : Access::Write) != 0) return;
    const bool standard = standard_stream(name);
    const FilePlace place = standard ? place_of_descriptor(stream) : place_of(name);
    if (!comparable(place)) return;
    if (role == Role::Read) {
        // A socket read and a socket written are streams of their own: only
        // the log is not to be written into one the run reads.
        if (socket_at(name, stream)) {
            streams_.insert(key_of(place));
            return;
        }
        read_.insert(key_of(place));
        // A name that is a symbolic link: the link is the run's too (a
        // stored name that replaced it would change what the name reads).
        struct stat st {};
        if (!standard && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            read_.insert(Key{true, st.st_dev, st.st_ino, {}});
        return;
    }
    Named named{place, standard ? "(stdout)" : name};
    if (role == Role::Log) {
        log_ = std::move(named);
        return;
    }
    named.again = !output_keys_.insert(key_of(place)).second;
    outputs_.push_back(std::move(named));
}

void RunFiles::build(const UtilityControl &u, LogWrite &when)
{
    clear();
    built_ = true;
    when = LogWrite::AsTheRunGoes;
    if (zk_name_is_set(&u.parfile_name)) add(Role::Read, text_of(u.parfile_name), -1);
    if (u.translation != ZK_XLATE_NONE && zk_name_is_set(&u.translate_name))
        add(Role::Read, text_of(u.translate_name), -1);
    for (const char kind : {FIO_DATA_MESSAGES, FIO_DATA_DEFAULTS}) {
        std::string path;
        if (data_file(kind, path)) add(Role::Read, path, -1);
    }
    if (const std::string library = km_library_file(u); !library.empty()) add(Role::Read, library, -1);
    if (u.log_name.len != 0) add(Role::Log, text_of(u.log_name), -1);

    // The lists as the file loops pair them, each name as the loop takes
    // it. Every name the lists give is a file the run reads, also behind
    // a name where the loop will stop (a file given is not to be written,
    // whether the run reaches it or not); outputs count up to there.
    const bool komp = u.direction == 1;
    output_class_ = komp ? 0xF0000000u : 0xA0000000u;
    const bool in_user = (komp ? u.in_user_io : u.zf_user_io) == 1;
    const bool out_user = (komp ? u.zf_user_io : u.out_user_io) == 1;
    ListPairing lists(u);
    OutputSpec o;
    std::vector<std::string> names;
    bool outputs = true;
    // A literal output name is opened once for the names of its list
    // element, and stays open for the next element when it is the last of
    // the output list: one output, however many names go into it.
    bool open = false;
    do {
        if (lists.next(names, o) != 0) {
            // The input list goes on; the output list may not (the loop
            // stops here).
            outputs = false;
            continue;
        }
        if (outputs && !out_user && ListPairing::by_member(o)) when = LogWrite::AtTheEnd;
        for (const std::string &name : names) {
            std::string in;
            const ListPairing::Take taken = lists.take(name, in);
            if (taken == ListPairing::Take::Skip) continue;
            if (taken == ListPairing::Take::Fails) {
                outputs = false;
                continue;
            }
            if (!in_user) {
                if (descriptor_refused(in, Access::Read) != 0) outputs = false;
                add(Role::Read, in, STDIN_FILENO);
            }
            if (out_user || !outputs) continue;
            std::string out;
            if (o.kind == ZK_OUT_NAME) {
                if (open) continue;
                open = true;
                out = o.element;
            } else if (o.kind != ZK_OUT_SUBST) {
                continue;
            } else if (ListPairing::substituted(o, in, out) != 0) {
                outputs = false;
                continue;
            }
            if (descriptor_refused(out, Access::Write) != 0) outputs = false;
            else add(Role::Output, out, STDOUT_FILENO);
        }
        open = open && o.kind == ZK_OUT_NAME && o.last;
    } while (lists.more());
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

int32_t RunFiles::refuse_input(const std::string &name)
{
    const FilePlace place = standard_stream(name) ? place_of_descriptor(STDIN_FILENO) : place_of(name);
    if (!comparable(place)) return 0;
    if (is_log(place)) return refused(kMsgLogIsRunFile, log_name());
    if (!read_.contains(key_of(place)) && !streams_.contains(key_of(place))) add(Role::Read, name, STDIN_FILENO);
    return 0;
}

}  // namespace zark::run
