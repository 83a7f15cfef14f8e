// The file loops of a run: the compression loop (input list with
// wildcards into ZARKFILEs named by the output list) and the decompression
// loop (ZARKFILE list, every member to an output file named by the output
// list or by the name stored in its file header).
//
// Names stored in a ZARKFILE come from outside: a stored name that is
// absolute or climbs with ".." is written under the output directory by its
// base name; a base name that is empty, "." or ".." is refused (39); the
// directories of a relative stored name are opened without following
// symbolic links. An output file (or ZARKFILE) that an earlier step of the
// same run wrote is never opened again for writing (86; the run's set of
// files, which every output open asks, zkupmod_runfiles.h): members that
// would overwrite each other are refused, not appended. Every file is written
// under a temporary name and renamed into place only when its part of the
// run succeeded (zkupmod_outfile.h).
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/zk_boundary.h"
#include "common/zk_lookup.h"
#include "fileio/fiomod_user.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"
#include "utility/zkupmod_runfiles.h"
#include "zark.h"
#include "zrkmod.h"

namespace zark::run {

namespace {

// The most of a name the messages that word a final message show.
constexpr std::size_t kShownInMessage = 36;
// Message 376 (63 in its words) leaves room for 22 of its 79 characters
// for the stored base name of the member passed over.
constexpr int32_t kMsgSkippedDamaged = 376;
constexpr std::size_t kShownSkippedName = 22;

// The part of a path after its last '/'.
std::string_view base_name(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Final messages of 39 (a name not valid), each naming the name or rule:
// an input that no path leads to (a pipe), an output rule the run does
// not take there, a name longer than a name holds, a member rule for a
// member without a usable stored name.
constexpr int32_t kMsgInputPipe = 340;
constexpr int32_t kMsgRuleNotValid = 341;
constexpr int32_t kMsgNoStoredName = 343;
// The final message of 92 (the old text of an [old=new] rule not in the
// name), naming the name: its text leaves room for 33 of the 79
// characters.
constexpr int32_t kMsgNoOldText = 275;
constexpr std::size_t kShownNoOldName = 33;

// A member rule and the ZARKFILE it is applied in (its base name).
std::string rule_in(std::string_view rule, const UtilityControl &u)
{
    std::string zarkfile = zark::util::name_or_standard(u.zarkfile_name, "(stdin)");
    return std::string(rule) + " in " + std::string(base_name(zarkfile));
}

}  // namespace

void word_final(int32_t code, int32_t message, std::string_view name)
{
    RunState &st = state();
    st.final_code = code;
    st.final_message = message;
    st.final_name = zark::msg::shown_name(name, kShownInMessage);
}

int32_t name_refused(uint32_t cls, int32_t message, std::string_view what)
{
    const auto code = static_cast<int32_t>(static_cast<uint32_t>(ZK_RC_NAME) | cls);
    word_final(code, message, what);
    return code;
}

void word_skipped_member(int32_t code, const ZkName &stored)
{
    if (chain_refused(code))
        word_final(code, kMsgSkippedDamaged,
                   zark::msg::shown_name(base_name(zark::util::name_text(stored)), kShownSkippedName));
}

}  // namespace zark::run

namespace {

using namespace zark::run;

constexpr uint32_t kZarkfileClass = 0xF0000000u;
constexpr uint32_t kInputClass = 0xE0000000u;
constexpr uint32_t kOutputClass = 0xA0000000u;
constexpr int32_t kNoNames = 31;       // an element matches no name
constexpr int32_t kOutpathKind = 47;   // outpath with a literal output element

int32_t classed(int32_t rc, uint32_t cls)
{
    return static_cast<int32_t>(static_cast<uint32_t>(rc) | cls);
}

// The most of a name the final message shows (its text is cut to 79
// characters): a longer name is shown as "..." and its end.
constexpr std::size_t kShownName = 64;

// A code that says a file (or the directory of one) is not there: 31, or
// the system's ENOENT from an open for writing, which becomes 31 of the
// class cls. The final message then names the file.
int32_t not_found(int32_t code, uint32_t cls, const std::string &name)
{
    const auto c = static_cast<uint32_t>(code);
    const bool missing = (c & 0x00FFFFFFu) == static_cast<uint32_t>(kNoNames) && (c & 0x0F000000u) == 0;
    const bool enoent = (c & ZK_RC_SYSTEM_MASK) == (ZK_RC_SYSTEM_MARK | static_cast<uint32_t>(ENOENT));
    if (!missing && !enoent) return code;
    state().token = zark::msg::shown_name(name, kShownName);
    return enoent ? classed(kNoNames, cls) : code;
}

// Compressed data written to standard output on a terminal would reach
// the screen as bytes the terminal acts on, whatever the method: cx7's
// framing is printable, but its blocks carry the input's bytes as they are
// (escape sequences, zero bytes, bytes over 0x7F).
bool binary_to_terminal(const UtilityControl &u)
{
    return u.zf_user_io != 1 && ::isatty(STDOUT_FILENO) == 1;
}

// A file of the run that is a descriptor the caller did not hand the run
// open for access (a name of one the run opened itself, or standard input
// or output closed at the start, standard when the name is empty): the
// status is EBADF of the class cls, the final message naming the file,
// before any test that would look through the descriptor.
bool refused_descriptor(UtilityControl &u, const std::string &name, Access access, uint32_t cls,
                        const char *standard)
{
    const int32_t rc = descriptor_refused(name, access);
    if (rc == 0) return false;
    u.status = classed(rc, cls);
    state().token = standard_stream(name) ? std::string(standard) : zark::msg::shown_name(name, kShownName);
    return true;
}

std::string text_of(const ZkName &name)
{
    return std::string(zark::util::name_text(name));
}

// The final message of a name longer than a ZARKFILE stores: message 375
// (96 in its first words) with the end of the name; its text before the
// name leaves room for 18 of the 79 characters.
constexpr int32_t kMsgNameTooLong = 375;
constexpr std::size_t kShownLongName = 18;
// The final message of a block refused where one member ends and the next
// begins, before any block of the next member took its place in the block
// order: message 266 (63 in its words) with both members' stored base
// names, of which its text leaves room for 20 each.
constexpr int32_t kMsgJunction = 266;
constexpr std::size_t kShownJunctionName = 20;
// Display lines that name a ZARKFILE and an input file.
constexpr int kZarkfileLine = 129;
constexpr int kInputLine = 130;

// 96 of the class cls (input or ZARKFILE) for a name whose full name, with
// its directory, is longer than 255 characters: the display line of its
// file shows the whole name, the final message its end and the limit.
int32_t name_too_long(UtilityControl &u, uint32_t cls, const std::string &full)
{
    if (u.show != ZK_SHOW_NONE) {
        std::fputc('\n', stderr);
        zark::msg::show(&u.msg_slot, msgbuf, cls == kInputClass ? kInputLine : kZarkfileLine, {full.c_str()});
    }
    const int32_t code = classed(ZK_RC_NAMELIST, cls);
    word_final(code, kMsgNameTooLong, zark::msg::shown_name(full, kShownLongName));
    return code;
}

// The lists a file loop takes: those of the run (expanded before its
// first write), or, for a loop called apart from a run, its own, expanded
// into own. Null where the loop ends before it does anything, u.status
// then telling why: a lookup that failed, or what stops the lists
// (worded).
const RunLists *lists_of(UtilityControl &u, RunLists &own)
{
    const RunLists *taken = &own;
    if (run_files().built()) taken = &run_files().lists();
    else if ((u.status = own.build(u)) != 0) return nullptr;
    if (taken->stop() == 0) return taken;
    u.status = taken->word_stop(u);
    return nullptr;
}

// The list element the loop takes: the input element over parfile_name,
// the output element over outspec.
void take_element(UtilityControl &u, const ListElement &el)
{
    if (!el.standard) zk_name_set(&u.parfile_name, el.element.data(), static_cast<int32_t>(el.element.size()));
    const std::string &out = el.o.element;
    if (out.size() <= ZK_OUTSPEC) std::memcpy(u.outspec, out.c_str(), out.size() + 1);
}

// A name given as a parameter, taken as written: a blank first marks
// "not set" only in the name areas of the run and of the defaults, so a
// name that begins with one is given there as "./" and the name.
std::string as_written(std::string name)
{
    return !name.empty() && name.front() == ' ' ? "./" + name : name;
}

// The blocks the reader of the open ZARKFILE has taken in the block order.
int64_t blocks_in_order(UtilityControl &u)
{
    return u.zf_open == 1 ? std::max<int64_t>(zrk_blocks_in_order(&u.zrk_slot), 0) : 0;
}

// Where the decompression loop stands in a ZARKFILE: the member whose
// header was read last, the one before it, and the block count when the
// header was read (a block refused before any of the member took its place
// in the block order is refused where the two members join).
struct MemberPlace {
    std::string before;
    std::string member;
    int64_t start = 0;

    // The first member of a ZARKFILE follows none.
    void first(UtilityControl &u)
    {
        member.clear();
        next(u);
    }
    void next(UtilityControl &u)
    {
        before = member;
        member.assign(base_name(text_of(u.stored_name)));
        start = blocks_in_order(u);
    }

    // A code of a read or skip that failed: a block refused for its place
    // in the order before any block of the member took one is refused
    // where the two members join, and the final message names both.
    void refused(int32_t rc) const
    {
        if (!chain_refused(rc) || before.empty()) return;
        word_final(rc, kMsgJunction,
                   zark::msg::shown_name(before, kShownJunctionName) + ", " +
                       zark::msg::shown_name(member, kShownJunctionName));
    }
    bool at_junction(UtilityControl &u) const { return blocks_in_order(u) == start; }
};

// Whether the read or skip that failed last met its failure only behind
// the member it read or passed over, which it took whole: the failure lies
// in what follows that member.
bool failed_behind_member(UtilityControl &u)
{
    return u.zf_open == 1 && zrk_failed_behind_member(&u.zrk_slot) == 1;
}

// The one place where the decompression loop ends a member: the member
// just read, or passed over, to its end (the next header, the end of the
// ZARKFILE, or a failure met behind it) confirms the outputs held before
// it, and its own output, named by a member rule (own), is held in turn
// until what follows the member confirms it. 0, or the code of a confirmed
// output whose commit or close failed, or of the close of its own.
int32_t member_ended(UtilityControl **work, bool own)
{
    UtilityControl &u = **work;
    if (const int32_t rc = confirm_held(u, kOutputClass); rc != 0) return rc;
    if (!own || u.file_open != 1) return 0;
    hold_next_member();
    close_zarkout(work);
    return u.status;
}

bool climbs(std::string_view path)
{
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// The working directory as the directory of a member's output: 0, 39 (the
// final message naming base) when it does not fit a name, or the system's
// error of a working directory that cannot be known (its final message
// naming it as ".").
int32_t working_output_directory(std::string &dir, std::string_view base)
{
    if (!zark::working_directory(dir)) {
        if (errno == ERANGE) return name_refused(0, kMsgLongName, base);
        return lookup_failed(errno, ".", kOutputClass);
    }
    return dir.size() <= ZK_NAME_MAX ? 0 : name_refused(0, kMsgLongName, base);
}

// The output directory of the member rules: outpath (as written), or the
// working directory (as above).
int32_t output_directory(const UtilityControl &u, std::string &dir, std::string_view base)
{
    if (u.path_flag == 1) {
        dir = as_written(text_of(u.outpath_name));
        return 0;
    }
    return working_output_directory(dir, base);
}

// A name in a directory (one slash between them, also after a directory
// name of one character).
std::string joined(const std::string &dir, std::string_view base)
{
    std::string out = dir;
    if (!dir.empty() && dir.back() != '/') out.push_back('/');
    out.append(base);
    return out;
}

// The member rule into zarkout_name and the stored place of the open.
int32_t member_output(UtilityControl &u, const OutputSpec &o, bool no_header, bool &skip)
{
    if (u.path_flag == 1) {
        // The output directory must be a directory: one that is not there
        // is not found, anything else is the system's error (a regular
        // file: "Not a directory"); the final message names it.
        const std::string dir = text_of(u.outpath_name);
        struct stat st {};
        errno = 0;
        const int e = ::stat(dir.c_str(), &st) != 0 ? (errno != 0 ? errno : EIO) : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (e == ENOENT) return not_found(classed(kNoNames, kOutputClass), kOutputClass, dir);
        if (e != 0) {
            state().token = zark::msg::shown_name(dir, kShownName);
            return classed(zk_rc_system(e), kOutputClass);
        }
    }
    std::string out;
    StoredTarget target;
    const int32_t rc = member_output_name(u, o.kind, o.part1, o.last, no_header, skip, out, &target);
    if (rc == 0 && !skip) {
        zk_name_set(&u.zarkout_name, out.data(), static_cast<int32_t>(out.size()));
        set_stored_target(std::move(target));
    }
    return rc;
}

// The directories of a relative stored name: its parts before the base
// name, without empty and "." parts.
std::vector<std::string> stored_directories(std::string_view stored)
{
    std::vector<std::string> parts;
    const std::size_t last = stored.rfind('/');
    if (last == std::string_view::npos) return parts;
    std::string_view dirs = stored.substr(0, last);
    while (!dirs.empty()) {
        const std::size_t slash = dirs.find('/');
        const std::string_view part = dirs.substr(0, slash);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        dirs.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

namespace zark::run {

namespace {

// A list the parameters did not give is the name stored in the defaults
// (when it is set), copied into text.
ListCursor list_in_force(const ListCursor &given, const ZkName &stored, std::string &text)
{
    if (given.pos != nullptr || !zk_name_is_set(&stored)) return given;
    text.assign(zark::util::name_text(stored));
    ListCursor list;
    list.set(text.data(), static_cast<int32_t>(text.size()));
    return list;
}

}  // namespace

void RunLists::clear()
{
    elements_.clear();
    read_.clear();
    stop_ = Stop{};
}

void RunLists::stop_at(int32_t code, std::string token)
{
    if (stopped()) return;
    stop_.code = code;
    stop_.token = std::move(token);
}

void RunLists::stop_too_long(uint32_t cls, std::string full)
{
    if (stopped()) return;
    stop_.code = classed(ZK_RC_NAMELIST, cls);
    stop_.too_long = std::move(full);
    stop_.cls = cls;
}

int32_t RunLists::word_stop(UtilityControl &u) const
{
    if (!stop_.too_long.empty()) return name_too_long(u, stop_.cls, stop_.too_long);
    if (!stop_.token.empty()) state().token = stop_.token;
    return stop_.code;
}

// The next input element into el and the names it stands for into names:
// 0, or the code of a lookup that failed. An element too long or that
// finds no file is the stop (and no names).
int32_t RunLists::next_input(ListCursor &in, bool first, ListElement &el, std::vector<std::string> &names)
{
    const uint32_t cls = komp_ ? kInputClass : kZarkfileClass;
    names.clear();
    if (first && in.empty()) {
        el.standard = true;
        names.emplace_back("-");
        return 0;
    }
    bool comma = false;
    bool too_long = !in.next(el.element, komp_, comma, ZK_NAME_MAX);
    // An element whose full name (with the working directory) is longer
    // than a ZARKFILE stores: 96.
    std::string full;
    if (!zark::util::absolute_pattern(el.element, full)) {
        if (errno != ERANGE) return lookup_failed(errno, ".", cls);
        too_long = true;
        full.clear();
    }
    if (too_long || full.size() > ZK_NAME_MAX) {
        stop_too_long(cls, full.size() > el.element.size() ? full : el.element);
        return 0;
    }
    // A name of a descriptor the run may not read stands for that
    // descriptor, not for the names a pattern finds (it is not there when
    // the descriptor is closed): taken as it is, and refused with the names.
    const NamedDescriptor d = descriptor_named(el.element, Access::Read);
    if (d.error != 0) return lookup_failed(d.error, el.element, cls);
    if (d.named && d.fd < 0) {
        el.refused = true;
        names.push_back(el.element);
        return 0;
    }
    struct Found {
        glob_t list{};
        ~Found()
        {
            if (list.gl_pathv != nullptr) globfree(&list);
        }
    } found;
    zark::util::ExpandFailure failure;
    const int rc = zark::util::expand_names(found.list, el.element, failure);
    if (rc == ZK_RC_FAIL) return lookup_failed(failure.error != 0 ? failure.error : ENOMEM, failure.name, cls);
    if (rc != 0) {
        stop_at(classed(rc, cls));
        return 0;
    }
    bool files = false;
    for (std::size_t i = 0; i < found.list.gl_pathc; ++i) {
        std::string name(found.list.gl_pathv[i]);
        if (!name.ends_with('/')) {
            if (name.size() > ZK_NAME_MAX) {
                stop_too_long(cls, name);
                names.clear();
                return 0;
            }
            files = true;
        }
        names.push_back(std::move(name));
    }
    // Directories alone (an empty tree) give nothing to process.
    if (!files) stop_at(classed(kNoNames, cls), zark::msg::shown_name(el.element, kShownName));
    return 0;
}

// The output element in force for the next input element into o.
void RunLists::next_output(const UtilityControl &u, ListCursor &out, OutputSpec &o)
{
    const uint32_t out_class = komp_ ? kZarkfileClass : kOutputClass;
    if (!out.empty()) {
        std::string element;
        bool comma = false;
        const bool fits = out.next(element, komp_, comma, ZK_OUTSPEC);
        o.last = !comma;
        if (!fits) {
            // A ZARKFILE's name is one the reader could not take (96); an
            // output's is not valid (39). Either is named.
            if (!komp_) stop_at(name_refused(out_class, kMsgLongName, element));
            else stop_too_long(out_class, element);
            return;
        }
        o.element = std::move(element);
        o.kind = parse_outspec(o.element.c_str(), o.part1, o.part2);
        if (o.kind == ZK_OUT_NAME) o.element = as_written(std::move(o.element));
    } else if (o.element.empty()) {
        o.kind = ZK_OUT_NAME;
        o.last = true;
    }
    if (o.kind > (komp_ ? ZK_OUT_SUBST : ZK_OUT_STORED))
        stop_at(name_refused(out_class, kMsgRuleNotValid, o.element));
    else if (!komp_ && u.path_flag == 1 && o.kind != ZK_OUT_MEMBER && o.kind != ZK_OUT_PATTERN &&
             o.kind != ZK_OUT_BASENAME)
        stop_at(classed(kOutpathKind, kOutputClass));
}

// One name of an element as the loop takes it into n.in (Skip for a
// directory: its files follow it): the absolute path in compression, the
// name as listed in decompression, empty for standard input; n.refused
// for a name of a descriptor the run may not read. 0, or the code of a
// lookup that failed; a compression input that no path leads to is the
// stop.
int32_t RunLists::take(const std::string &name, ListName &n, bool &skip)
{
    std::string &taken = n.in;
    taken.clear();
    skip = false;
    if (name.size() <= 1) return 0;
    if (name.back() == '/') {
        skip = true;
        return 0;
    }
    const uint32_t cls = komp_ ? kInputClass : kZarkfileClass;
    // A name of a descriptor the run may not read (none of the caller's, or
    // not open for reading) keeps its own text: the run refuses it, naming
    // it (its file would be one the run opened itself, or /dev/null).
    const NamedDescriptor d = descriptor_named(name, Access::Read);
    if (d.error != 0) return lookup_failed(d.error, name, cls);
    n.refused = d.named && d.fd < 0;
    if (!komp_ || n.refused) {
        taken = name;
        return 0;
    }
    switch (zark::real_path(name.c_str(), taken)) {
    case zark::Found::Yes:
        return 0;
    case zark::Found::Failed:
        return lookup_failed(errno, name, cls);
    case zark::Found::No:
        break;
    }
    // No path leads to it: a pipe named as /dev/fd/N is read only on
    // standard input; anything else is not there (a link to nothing).
    struct stat st {};
    const zark::Found f = zark::stat_of(name.c_str(), st);
    if (f == zark::Found::Failed) return lookup_failed(errno, name, cls);
    if (f == zark::Found::Yes && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        stop_at(name_refused(cls, kMsgInputPipe, name));
    else
        stop_at(classed(kNoNames, cls), zark::msg::shown_name(name, kShownName));
    taken = name;
    return 0;
}

// The checks of one name of the element el as the loop would make them
// before its files are opened, and the output it goes to (into n.out): the
// stop where one refuses it. 0, or the code of a lookup that failed.
int32_t RunLists::check_name(const UtilityControl &u, const ListElement &el, ListName &n)
{
    const OutputSpec &o = el.o;
    const uint32_t in_class = komp_ ? kInputClass : kZarkfileClass;
    const uint32_t out_class = komp_ ? kZarkfileClass : kOutputClass;
    const bool in_user = (komp_ ? u.in_user_io : u.zf_user_io) == 1;
    const bool out_user = (komp_ ? u.zf_user_io : u.out_user_io) == 1;
    if (n.in.size() > ZK_NAME_MAX) {
        stop_too_long(in_class, n.in);
        return 0;
    }
    // A name of a descriptor the run may not read (take looked it up), or
    // standard input closed when the run began: 9, naming it.
    if (!in_user && (n.refused || (n.in.empty() && descriptor_refused(n.in, Access::Read) != 0))) {
        stop_at(classed(zk_rc_system(EBADF), in_class),
                n.in.empty() ? std::string("(stdin)") : zark::msg::shown_name(n.in, kShownName));
        return 0;
    }
    if (o.kind == ZK_OUT_NAME) {
        n.out = o.element;
    } else if (o.kind == ZK_OUT_SUBST) {
        const int32_t rc = substituted(o, n.in, n.out);
        if (rc != 0 && rc != ZK_RC_NAME) {
            stop_at(rc);
            return 0;
        }
    } else {
        return 0;
    }
    // A name longer than a name holds: an output's is not valid (39); a
    // ZARKFILE's, or its full name (with the working directory), one its
    // reader could not take (96, naming the full name).
    if (!komp_) {
        if (n.out.size() > ZK_NAME_MAX) {
            stop_at(name_refused(kOutputClass, kMsgLongName, n.out));
            return 0;
        }
    } else if (!standard_stream(n.out)) {
        // The user I/O module takes the name as it is.
        std::string full = n.out;
        if (!out_user && !zark::util::absolute_pattern(n.out, full)) {
            if (errno != ERANGE) return lookup_failed(errno, ".", out_class);
            full = n.out;  // a working directory longer than a path
        } else if (n.out.size() <= ZK_NAME_MAX && full.size() <= ZK_NAME_MAX) {
            full.clear();
        }
        if (!full.empty()) {
            stop_too_long(kZarkfileClass, full);
            return 0;
        }
    }
    if (out_user) return 0;
    // A name of a descriptor the run may not write, or standard output
    // closed when the run began: 9, naming it.
    const int32_t rc = descriptor_refused(n.out, Access::Write);
    if (rc == zk_rc_system(EBADF))
        stop_at(classed(rc, out_class),
                standard_stream(n.out) ? std::string("(stdout)") : zark::msg::shown_name(n.out, kShownName));
    else if (rc != 0)
        return lookup_failed(rc & 0xFFFFFF, n.out, out_class);
    return 0;
}

int32_t RunLists::build(const UtilityControl &u)
{
    clear();
    komp_ = u.direction == 1;
    const RunState &st = state();
    std::string in_text;
    std::string out_text;
    ListCursor in = list_in_force(st.in_list, komp_ ? u.zarkin_name : u.zarkfile_name, in_text);
    ListCursor out = list_in_force(st.out_list, komp_ ? u.zarkfile_name : u.zarkout_name, out_text);
    OutputSpec o;
    std::vector<std::string> names;
    bool first = true;
    do {
        ListElement el;
        if (const int32_t rc = next_input(in, std::exchange(first, false), el, names); rc != 0) return rc;
        if (!stopped()) next_output(u, out, o);
        el.o = o;
        for (const std::string &name : names) {
            ListName n;
            bool skip = false;
            if (el.refused) {
                n.in = name;
                n.refused = true;
            } else if (const int32_t rc = take(name, n, skip); rc != 0) {
                return rc;
            }
            if (skip) continue;
            read_.push_back(n.in);
            if (stopped()) continue;
            if (const int32_t rc = check_name(u, el, n); rc != 0) return rc;
            el.names.push_back(std::move(n));
        }
        if (!stopped()) elements_.push_back(std::move(el));
    } while (!in.empty());
    return 0;
}

int32_t RunLists::substituted(const OutputSpec &o, const std::string &in, std::string &out)
{
    char result[ZK_NAME_MAX + 1];
    const int32_t rc = do_subst(in.c_str(), result, o.part1, o.part2);
    out.assign(rc == 0 ? result : "");
    // The final message names the name the old text is not in.
    if (rc == ZK_RC_NO_OLD_TEXT) {
        const std::string named = standard_stream(in) ? std::string("(stdin)") : in;
        word_final(rc, kMsgNoOldText, zark::msg::shown_name(named, kShownNoOldName));
    }
    if (rc == ZK_RC_NAME) {
        // The name the rule builds, longer than a name holds: for the
        // message that refuses it.
        const std::string_view old_text(o.part1);
        const std::size_t slash = in.rfind('/');
        const std::size_t at = in.find(old_text, slash == std::string::npos ? 0 : slash);
        if (at != std::string::npos) out = in.substr(0, at) + o.part2 + in.substr(at + old_text.size());
        else out = in;
    }
    return rc;
}

bool RunLists::by_member(const OutputSpec &o)
{
    return o.kind == ZK_OUT_MEMBER || o.kind == ZK_OUT_PATTERN || o.kind == ZK_OUT_BASENAME ||
           o.kind == ZK_OUT_STORED;
}

int32_t member_output_name(const UtilityControl &u, int kind, const char *part1, bool last, bool no_header,
                           bool &skip, std::string &out, StoredTarget *target)
{
    skip = false;
    out.clear();
    // A member rule takes every member that follows: the last element.
    if (!last) return name_refused(0, kMsgRuleNotValid, u.outspec);
    if (no_header) return ZRK_RC_NO_HEADER;
    const std::string stored = text_of(u.stored_name);
    const std::string_view base = base_name(stored);
    if (base.empty() || base == "." || base == "..") return name_refused(0, kMsgNoStoredName, rule_in(u.outspec, u));
    StoredTarget place;
    place.base.assign(base);
    if (kind == ZK_OUT_STORED && !stored.starts_with('/') && !climbs(stored)) {
        // A relative name without "..": below the working directory, in
        // directories that exist there and are no symbolic links.
        if (const int32_t rc = working_output_directory(place.dir, base); rc != 0) return rc;
        place.parts = stored_directories(stored);
        bool stored_part = false;
        const int d = open_stored_directory(place, stored_part);
        // A directory of the stored name that is missing or a link is 9; the
        // working directory that cannot be opened, the system's error.
        if (d < 0) return stored_part ? ZRK_RC_NO_HEADER : lookup_failed(errno, place.dir, kOutputClass);
        ::close(d);
        out = place.dir;
        for (const std::string &part : place.parts) out = joined(out, part);
        out = joined(out, base);
    } else {
        if ((kind == ZK_OUT_MEMBER || kind == ZK_OUT_PATTERN) &&
            ::fnmatch(part1, std::string(base).c_str(), FNM_NOESCAPE) != 0) {
            skip = true;
            return 0;
        }
        if (const int32_t rc = output_directory(u, place.dir, base); rc != 0) return rc;
        out = joined(place.dir, base);
    }
    if (out.size() > ZK_NAME_MAX) {
        const int32_t rc = name_refused(0, kMsgLongName, out);
        out.clear();
        return rc;
    }
    if (target != nullptr) *target = std::move(place);
    return 0;
}

void abandon_files(UtilityControl &u)
{
    UtilityControl *cell = &u;
    // Every part runs, whatever an earlier one met (no memory for a name
    // or a message): what it cannot do is left undone, the rest is done.
    const auto part = [](auto &&step) { zark::c_boundary(step, [](zark::Thrown) {}); };
    // Outputs whose members nothing confirmed do not take their names.
    part([&] { drop_held(u); });
    if (u.file_open == 1) {
        // An output still open is not complete; an input is only read.
        int32_t rc = 0;
        if (u.direction == 1) fiocls(&u.fio_slot, &rc);
        else zark::fio::discard_close(&u.fio_slot, &rc);
        u.file_open = 0;
    }
    // An output file not complete: its name keeps what it held.
    part([] { discard_member_output(); });
    if (u.zf_open == 1) {
        if (u.direction == 1) {
            // A ZARKFILE whose run failed gets nothing more (no final
            // trailer: with sections it reads as incomplete).
            int32_t rc = 0;
            zrk_discard(&u.zrk_slot, &rc);
            u.zf_open = 0;
        } else {
            close_deko_zarkfile_err(&cell);
        }
    }
    zarkfile_output().discard();
    (void)take_stored_target();
    std::free(u.recbuf);
    u.recbuf = nullptr;
}

}  // namespace zark::run

extern "C" {

static void komp_loop_body(UtilityControl **work)
{
    if (work == nullptr || *work == nullptr) return;
    UtilityControl &u = **work;
    RunState &st = state();
    u.zf_open = 0;
    u.outspec[0] = '\0';
    // The lists as the run expanded them before its first write: what
    // stops them stops the loop before it does anything.
    RunLists own;
    const RunLists *lists = lists_of(u, own);
    if (lists == nullptr) return;
    int32_t code = 0;
    const std::vector<ListElement> &elements = lists->elements();
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const ListElement &el = elements[k];
        const OutputSpec &o = el.o;
        const bool more = k + 1 < elements.size();
        take_element(u, el);
        u.status = 0;
        for (const ListName &n : el.names) {
            zk_name_set(&u.zarkin_name, n.in.data(), static_cast<int32_t>(n.in.size()));
            u.namelen = u.zarkin_name.len;
            open_zarkin(work);
            if (u.status != 0) {
                u.status = not_found(u.status, kInputClass, n.in);
                break;
            }
            if (o.kind == ZK_OUT_NAME) {
                if (u.zf_open != 1) zk_name_set(&u.zarkfile_name, n.out.data(), static_cast<int32_t>(n.out.size()));
            } else {
                if (u.zf_open == 1) {
                    close_komp_zarkfile(work);
                    if (u.status != 0) break;
                }
                zk_name_set(&u.zarkfile_name, n.out.data(), static_cast<int32_t>(n.out.size()));
            }
            if (u.zf_open != 1) {
                const std::string zf = text_of(u.zarkfile_name);
                // A file of the run (an input, the log, an output written
                // before, ...) is refused by the open
                // (RunFiles::refuse_output).
                if (standard_stream(zf) && binary_to_terminal(u)) {
                    u.status = classed(ZK_RC_TERMINAL, kZarkfileClass);
                    break;
                }
                open_komp_zarkfile(work);
                if (u.status != 0) {
                    u.status = not_found(u.status, kZarkfileClass, zf);
                    break;
                }
            }
            put_header(work);
            if (u.status != 0) break;
            komp_file(work);
            if (u.status == ZK_RC_EOF) {
                u.status = 0;
            } else if (u.status == ZK_RC_EOF_IN_RECORD) {
                // A record cut (1) stays the warning of the run.
                if (st.warning == 0) st.warning = ZK_RC_EOF_IN_RECORD;
                u.status = 0;
            } else if (u.status != 0) {
                break;
            }
            flush_komp_zarkfile(work);
            if (u.status != 0) break;
            close_zarkin(work);
            if (u.status != 0) break;
        }
        if (u.status != 0) {
            code = u.status;
            break;
        }
        if (!o.last || !more || o.kind == ZK_OUT_SUBST) {
            close_komp_zarkfile(work);
            if (u.status != 0) {
                code = u.status;
                break;
            }
        }
    }
    if (code == 0) {
        u.status = 0;
        close_zarkin(work);
        if (u.status == 0) close_komp_zarkfile(work);
        code = u.status;
    }
    u.status = code;
}

extern "C" void komp_loop(UtilityControl **work)
{
    zark::run::run_step(work, [&] { komp_loop_body(work); });
}

static void deko_loop_body(UtilityControl **work)
{
    if (work == nullptr || *work == nullptr) return;
    UtilityControl &u = **work;
    RunState &st = state();
    u.file_open = 0;
    u.outspec[0] = '\0';
    st.output = OutputConfig{true, u.out_organisation, u.out_recformat, u.out_recsize, u.out_delim, u.out_blksize};
    // The lists as the run expanded them before its first write: what
    // stops them stops the loop before it does anything.
    RunLists own;
    const RunLists *lists = lists_of(u, own);
    if (lists == nullptr) return;
    OutputSpec o;
    int32_t code = 0;
    int matched = 0; // members a [name] or [pattern] rule took
    const std::vector<ListElement> &elements = lists->elements();
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const ListElement &el = elements[k];
        o = el.o;
        const bool more = k + 1 < elements.size();
        take_element(u, el);
        u.status = 0;
        for (std::size_t i = 0; i < el.names.size() && u.status == 0; ++i) {
            const ListName &n = el.names[i];
            const bool from_stdin = n.in.empty();
            if (from_stdin) zk_name_clear(&u.zarkfile_name);
            else zk_name_set(&u.zarkfile_name, n.in.data(), static_cast<int32_t>(n.in.size()));
            u.namelen = from_stdin ? 0 : u.zarkfile_name.len;
            const int out_std = u.out_user_io == 1 ? -1 : STDOUT_FILENO;
            std::memset(&u.stored_name, 0, sizeof u.stored_name);
            open_deko_zarkfile(work);
            if (u.status != 0 && u.status != ZK_RC_EOF) {
                u.status = not_found(u.status, kZarkfileClass, n.in);
                break;
            }
            u.status = 0;

            bool no_header = !(u.header == ZRK_ELEMENT_HEADER || u.show == ZK_SHOW_ALL ||
                               u.show == ZK_SHOW_ATTRIBUTES);
            get_header(work);
            if (u.status == ZRK_RC_NO_HEADER || (u.status != 0 && u.status != ZK_RC_EOF && from_stdin)) {
                no_header = true;
                u.status = 0;
                // Nothing failed: no later failure takes the file it named.
                state().token.clear();
            } else if (u.status == ZK_RC_EOF) {
                // Nothing (more) in this ZARKFILE: closed, on to the next name.
                u.status = 0;
                close_deko_zarkfile_err(work);
                continue;
            } else if (u.status != 0) {
                break;
            }

            int members = 0;
            bool skip = false;
            bool again = false;
            bool close_after = true;
            MemberPlace place;
            place.first(u);
            do {
                again = false;
                if (o.kind == ZK_OUT_NAME || o.kind == ZK_OUT_SUBST) {
                    if (u.file_open != 1) zk_name_set(&u.zarkout_name, n.out.data(), static_cast<int32_t>(n.out.size()));
                } else {
                    // Every member is tested against the rule, the first and
                    // the ones after it.
                    again = true;
                    u.status = member_output(u, o, no_header, skip);
                    if (u.status != 0) break;
                    if (!skip) ++matched;
                }
                if (skip) {
                    const int32_t next = ZRK_POS_NEXT_FILE;
                    int32_t rc = 0;
                    zrkpos(&u.zrk_slot, &rc, &next);
                    from_layer(rc);
                    const bool behind = rc != 0 && rc != ZK_RC_EOF && failed_behind_member(u);
                    if (rc != 0 && rc != ZK_RC_EOF && !behind) {
                        u.status = rc;
                        word_skipped_member(rc, u.stored_name);
                        if (place.at_junction(u)) place.refused(rc);
                        break;
                    }
                    if ((u.status = member_ended(work, false)) != 0) break;
                    if (behind) {
                        u.status = rc;
                        break;
                    }
                    if (rc == ZK_RC_EOF) {
                        again = false;
                        break;
                    }
                    skip = false;
                    u.header = ZRK_ELEMENT_HEADER;
                    get_header(work);
                    if (u.status == ZK_RC_EOF) {
                        u.status = 0;
                        again = false;
                        break;
                    }
                    if (u.status != 0) break;
                    place.next(u);
                    continue;
                }
                if (u.file_open != 1) {
                    const std::string out = text_of(u.zarkout_name);
                    u.namelen = u.zarkout_name.len;
                    // A name a member rule builds may be a name of a
                    // descriptor (the lists' own names are checked before
                    // the run writes anything).
                    if (RunLists::by_member(o) && out_std >= 0 &&
                        refused_descriptor(u, out, Access::Write, kOutputClass, "(stdout)"))
                        break;
                    // A file of the run (a ZARKFILE, the log, an output
                    // written before, ...), also one a member's stored name
                    // gives, is refused by the open (RunFiles::refuse_output).
                    open_zarkout(work);
                    if (u.status != 0) {
                        u.status = not_found(u.status, kOutputClass, out);
                        break;
                    }
                }
                deko_file(work);
                const int32_t got = u.status;
                const bool behind = got != ZK_RC_NEXT_MEMBER && got != ZK_RC_EOF && failed_behind_member(u);
                const bool ended = got == ZK_RC_NEXT_MEMBER || got == ZK_RC_EOF || behind;
                if (got != 0 && !ended) {
                    if (place.at_junction(u)) place.refused(got);
                    break;
                }
                u.status = 0;
                if (got == ZK_RC_EOF) again = false;
                msg_deko_zarkin(work);
                ++members;
                close_after = !(o.kind == ZK_OUT_NAME && ((o.last && more) || i + 1 < el.names.size()));
                if (ended && (u.status = member_ended(work, RunLists::by_member(o))) != 0) break;
                if (behind) {
                    // What follows the member failed: the run ends there,
                    // its output held (kept aside) as nothing confirms it.
                    u.status = got;
                    break;
                }
                if (got == ZK_RC_NEXT_MEMBER) {
                    if (o.kind == ZK_OUT_NAME || o.kind == ZK_OUT_SUBST) {
                        // The next member goes into the same output file.
                        close_after = false;
                        again = true;
                    }
                    u.header = ZRK_ELEMENT_HEADER;
                    get_header(work);
                    if (u.status == ZRK_RC_NO_HEADER || (u.status != 0 && from_stdin)) {
                        no_header = true;
                        u.status = 0;
                    } else if (u.status != 0) {
                        break;
                    }
                    place.next(u);
                    if (RunLists::by_member(o) && no_header) {
                        // The next member has no file header to name it.
                        u.status = name_refused(0, kMsgNoStoredName, rule_in(o.element, u));
                        break;
                    }
                }
                if (close_after) {
                    close_zarkout(work);
                    if (u.status != 0) break;
                }
            } while (again);
            if (u.status != 0) break;
            if (close_after && u.file_open == 1) {
                close_zarkout(work);
                if (u.status != 0) break;
            }
            // The ZARKFILE read to its end.
            if ((u.status = confirm_held(u, kOutputClass)) != 0) break;
            close_deko_zarkfile(work);
        }
        if (u.status != 0) {
            code = u.status;
            break;
        }
    }
    if (code == 0) {
        u.status = 0;
        close_zarkout(work);
        const int32_t out_rc = u.status;
        u.status = 0;
        close_deko_zarkfile(work);
        code = out_rc != 0 ? out_rc : u.status;
    }
    // A name or pattern asked for that no member matched is named (a
    // listing restores nothing).
    if (code == 0 && matched == 0 && (o.kind == ZK_OUT_MEMBER || o.kind == ZK_OUT_PATTERN) &&
        u.show != ZK_SHOW_ATTRIBUTES) {
        code = classed(kNoNames, kOutputClass);
        st.token = o.element;
    }
    u.status = code;
}

extern "C" void deko_loop(UtilityControl **work)
{
    zark::run::run_step(work, [&] { deko_loop_body(work); });
}

}  // extern "C"
