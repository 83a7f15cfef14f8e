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

bool file_id_of(const char *name, FileId &id)
{
    struct stat st {};
    if (name == nullptr || *name == '\0' || ::stat(name, &st) != 0) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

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

// The names and the output element of the next list element for the
// run's direction, through the loops' pairing of the lists; the input
// element is built over parfile_name, the output element over outspec. 0
// or the code that ends the loop (a list element that finds no file is
// named by the final message).
int32_t next_element(UtilityControl &u, ListPairing &lists, OutputSpec &o, std::vector<std::string> &names)
{
    const int32_t code = lists.next(names, o);
    if (const std::string &full = lists.too_long(); !full.empty()) return name_too_long(u, lists.too_long_class(), full);
    const std::string *element = lists.element();
    if (element != nullptr)
        zk_name_set(&u.parfile_name, element->data(), static_cast<int32_t>(element->size()));
    if (o.element.size() <= ZK_OUTSPEC) std::memcpy(u.outspec, o.element.c_str(), o.element.size() + 1);
    if (code == 0 || element == nullptr) return code;
    return not_found(code, u.direction == 1 ? kInputClass : kZarkfileClass, *element);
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

// The output directory of the member rules: outpath (as written), or the
// working directory. False when it does not fit a name.
bool output_directory(const UtilityControl &u, std::string &dir)
{
    if (u.path_flag == 1) {
        dir = as_written(text_of(u.outpath_name));
        return true;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    dir = cwd;
    return dir.size() <= ZK_NAME_MAX;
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

// The names one input element stands for (wildcards and directories
// expanded). 0 or a code of the class cls; a name longer than a ZARKFILE
// stores gives 96 and is kept in too_long.
int32_t expand_element(const std::string &element, uint32_t cls, std::vector<std::string> &names,
                       std::string &too_long)
{
    struct Names {
        glob_t list{};
        ~Names()
        {
            if (list.gl_pathv != nullptr) globfree(&list);
        }
    } found;
    glob_t &list = found.list;
    const int rc = build_namelist(&list, element.c_str());
    // No memory to expand it: -1, of no class.
    if (rc == ZK_RC_FAIL) return no_memory();
    bool files = false;
    for (std::size_t i = 0; rc == 0 && i < list.gl_pathc; ++i) {
        names.emplace_back(list.gl_pathv[i]);
        const std::string &name = names.back();
        if (!name.ends_with('/') && name.size() > ZK_NAME_MAX) {
            too_long = name;
            break;
        }
        files = files || !name.ends_with('/');
    }
    if (rc != 0) return classed(rc, cls);
    if (!too_long.empty()) {
        names.clear();
        return classed(ZK_RC_NAMELIST, cls);
    }
    // Directories alone (an empty tree) give nothing to process.
    return files ? 0 : classed(kNoNames, cls);
}

}  // namespace

ListPairing::ListPairing(const UtilityControl &u) : komp_(u.direction == 1), outpath_(u.path_flag == 1)
{
    const RunState &st = state();
    in_ = list_in_force(st.in_list, komp_ ? u.zarkin_name : u.zarkfile_name, in_text_);
    out_ = list_in_force(st.out_list, komp_ ? u.zarkfile_name : u.zarkout_name, out_text_);
}

int32_t ListPairing::next(std::vector<std::string> &names, OutputSpec &o)
{
    const uint32_t in_class = komp_ ? kInputClass : kZarkfileClass;
    const uint32_t out_class = komp_ ? kZarkfileClass : kOutputClass;
    names.clear();
    took_ = false;
    too_long_.clear();
    too_long_class_ = in_class;
    if (std::exchange(first_, false) && in_.empty()) {
        names.emplace_back("-");
    } else {
        bool comma = false;
        const bool fits = in_.next(element_, komp_, comma, ZK_NAME_MAX);
        took_ = true;
        // An element, or a name it expands to, whose full name (with the
        // working directory) is longer than a ZARKFILE stores: 96.
        std::string full;
        if (!zark::util::absolute_pattern(element_, full)) full.clear();
        if (!fits || full.size() > ZK_NAME_MAX) {
            too_long_ = full.size() > element_.size() ? full : element_;
            return classed(ZK_RC_NAMELIST, in_class);
        }
        // A name of a descriptor the run may not read stands for that
        // descriptor, not for the names a pattern finds (it is not there
        // when the descriptor is closed): taken as it is, the loop refuses
        // it (EBADF), as every other file of the run.
        if (const NamedDescriptor d = descriptor_named(element_, Access::Read); d.named && d.fd < 0)
            names.push_back(element_);
        else if (const int32_t rc = expand_element(element_, in_class, names, too_long_); rc != 0)
            return rc;
    }
    if (!out_.empty()) {
        std::string element;
        bool comma = false;
        const bool fits = out_.next(element, komp_, comma, ZK_OUTSPEC);
        o.last = !comma;
        if (!fits) {
            // A ZARKFILE's name is one the reader could not take (96); an
            // output's is not valid (39). Either is named.
            if (!komp_) return name_refused(out_class, kMsgLongName, element);
            too_long_ = element;
            too_long_class_ = out_class;
            return classed(ZK_RC_NAMELIST, out_class);
        }
        o.element = std::move(element);
        o.kind = parse_outspec(o.element.c_str(), o.part1, o.part2);
        if (o.kind == ZK_OUT_NAME) o.element = as_written(std::move(o.element));
    } else if (o.element.empty()) {
        o.kind = ZK_OUT_NAME;
        o.last = true;
    }
    if (o.kind > (komp_ ? ZK_OUT_SUBST : ZK_OUT_STORED)) return name_refused(out_class, kMsgRuleNotValid, o.element);
    if (!komp_ && outpath_ && o.kind != ZK_OUT_MEMBER && o.kind != ZK_OUT_PATTERN && o.kind != ZK_OUT_BASENAME)
        return classed(kOutpathKind, kOutputClass);
    return 0;
}

ListPairing::Take ListPairing::take(const std::string &name, std::string &in) const
{
    in.clear();
    if (name.size() <= 1) return Take::Name;
    if (name.back() == '/') return Take::Skip;
    // A name of a descriptor the run may not read (none of the caller's, or
    // not open for reading) keeps its own text: the loop refuses it, naming
    // it (its file would be one the run opened itself, or /dev/null).
    if (const NamedDescriptor d = descriptor_named(name, Access::Read); !komp_ || (d.named && d.fd < 0)) {
        in = name;
        return Take::Name;
    }
    char real[PATH_MAX];
    if (::realpath(name.c_str(), real) == nullptr) return Take::Fails;
    in = real;
    return Take::Name;
}

int32_t ListPairing::substituted(const OutputSpec &o, const std::string &in, std::string &out)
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

bool ListPairing::by_member(const OutputSpec &o)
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
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return ZRK_RC_NO_HEADER;
        place.dir = cwd;
        place.parts = stored_directories(stored);
        bool stored_part = false;
        const int d = open_stored_directory(place, stored_part);
        if (d < 0) return ZRK_RC_NO_HEADER;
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
        if (!output_directory(u, place.dir)) return name_refused(0, kMsgLongName, base);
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
    ListPairing lists(u);
    OutputSpec o;
    int32_t code = 0;
    std::vector<std::string> names;
    do {
        code = next_element(u, lists, o, names);
        if (code != 0) break;
        u.status = 0;
        for (const std::string &name : names) {
            std::string taken;
            const ListPairing::Take take = lists.take(name, taken);
            if (take == ListPairing::Take::Skip) continue;
            if (take == ListPairing::Take::Fails) {
                // No path leads to it: a pipe named as /dev/fd/N is read
                // only on standard input; anything else is the system's
                // error, naming the input.
                errno = 0;
                char real[PATH_MAX];
                const int e = ::realpath(name.c_str(), real) == nullptr && errno != 0 ? errno : EIO;
                struct stat st {};
                if (::stat(name.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
                    u.status = name_refused(kInputClass, kMsgInputPipe, name);
                } else {
                    state().token = zark::msg::shown_name(name, kShownName);
                    u.status = not_found(classed(zk_rc_system(e), kInputClass), kInputClass, name);
                }
                break;
            }
            if (zk_name_set(&u.zarkin_name, taken.data(), static_cast<int32_t>(taken.size())) != 0) {
                u.status = name_too_long(u, kInputClass, taken);
                break;
            }
            u.namelen = u.zarkin_name.len;
            const std::string in = text_of(u.zarkin_name);
            const int in_std = u.in_user_io == 1 ? -1 : STDIN_FILENO;
            const int zf_std = u.zf_user_io == 1 ? -1 : STDOUT_FILENO;
            if (in_std >= 0 && refused_descriptor(u, in, Access::Read, kInputClass, "(stdin)")) break;
            // Every input file is tested against the ZARKFILE being written
            // (the file built apart and the name it takes: a pattern may find
            // either only now; the names known before the run are the run's
            // files).
            if (u.zf_open == 1 && u.namelen != 0 && zarkfile_output().is_file(in.c_str())) {
                u.status = ZK_RC_SAME_FILE;
                break;
            }
            // The log file is no input (a wildcard may find it), and an
            // input a wildcard finds only now is one of the run's files.
            if (u.in_user_io != 1 && (u.status = run_files().refuse_input(in)) != 0) break;
            open_zarkin(work);
            if (u.status != 0) {
                u.status = not_found(u.status, kInputClass, in);
                break;
            }
            if (o.kind == ZK_OUT_NAME) {
                if (u.zf_open != 1 &&
                    zk_name_set(&u.zarkfile_name, u.outspec, static_cast<int32_t>(std::strlen(u.outspec))) != 0) {
                    // Longer than a ZARKFILE stores: refused as a reader
                    // refuses it (96), before anything is written.
                    std::string full;
                    if (!zark::util::absolute_pattern(u.outspec, full)) full = u.outspec;
                    u.status = name_too_long(u, kZarkfileClass, full);
                    break;
                }
            } else {
                if (u.zf_open == 1) {
                    close_komp_zarkfile(work);
                    if (u.status != 0) break;
                }
                std::string out;
                u.status = ListPairing::substituted(o, in, out);
                if (u.status == ZK_RC_NAME) {
                    // The name built is longer than a ZARKFILE stores.
                    u.status = name_too_long(u, kZarkfileClass, out);
                    break;
                }
                if (u.status != 0) break;
                zk_name_set(&u.zarkfile_name, out.data(), static_cast<int32_t>(out.size()));
            }
            if (u.zf_open != 1) {
                const std::string zf = text_of(u.zarkfile_name);
                if (zf_std >= 0 && refused_descriptor(u, zf, Access::Write, kZarkfileClass, "(stdout)")) break;
                // A file of the run (an input, the log, an output written
                // before, ...) is refused by the open
                // (RunFiles::refuse_output).
                const bool named = !zf.empty() && zf[0] != ' ';
                if (!named && binary_to_terminal(u)) {
                    u.status = classed(ZK_RC_TERMINAL, kZarkfileClass);
                    break;
                }
                // A ZARKFILE whose full name the reader could not take
                // (longer than a ZARKFILE stores) is refused as the reader
                // refuses it, before it is written.
                if (std::string full; named && u.zf_user_io != 1 && zark::util::absolute_pattern(zf, full) &&
                                      full.size() > ZK_NAME_MAX) {
                    u.status = name_too_long(u, kZarkfileClass, full);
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
        if (!o.last || !lists.more() || o.kind == ZK_OUT_SUBST) {
            close_komp_zarkfile(work);
            if (u.status != 0) {
                code = u.status;
                break;
            }
        }
    } while (lists.more());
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
    ListPairing lists(u);
    st.output = OutputConfig{true, u.out_organisation, u.out_recformat, u.out_recsize, u.out_delim, u.out_blksize};
    OutputSpec o;
    int32_t code = 0;
    std::vector<std::string> names;
    int matched = 0; // members a [name] or [pattern] rule took
    do {
        code = next_element(u, lists, o, names);
        if (code != 0) break;
        u.status = 0;
        for (std::size_t i = 0; i < names.size() && u.status == 0; ++i) {
            std::string name;
            if (lists.take(names[i], name) == ListPairing::Take::Skip) continue;
            const bool from_stdin = name.empty();
            if (from_stdin) {
                zk_name_clear(&u.zarkfile_name);
            } else if (zk_name_set(&u.zarkfile_name, name.data(), static_cast<int32_t>(name.size())) != 0) {
                u.status = name_too_long(u, kZarkfileClass, name);
                break;
            }
            u.namelen = from_stdin ? 0 : u.zarkfile_name.len;
            const int zf_std = u.zf_user_io == 1 ? -1 : STDIN_FILENO;
            const int out_std = u.out_user_io == 1 ? -1 : STDOUT_FILENO;
            if (zf_std >= 0 && refused_descriptor(u, name, Access::Read, kZarkfileClass, "(stdin)")) break;
            // An output file kept open from the ZARKFILE before must not be
            // the next ZARKFILE (a name a pattern finds only now).
            if (u.file_open == 1 && u.namelen != 0 && member_output_file().is_file(name.c_str())) {
                u.status = ZK_RC_SAME_FILE;
                break;
            }
            if (!from_stdin && u.zf_user_io != 1 && (u.status = run_files().refuse_input(name)) != 0) break;
            std::memset(&u.stored_name, 0, sizeof u.stored_name);
            open_deko_zarkfile(work);
            if (u.status != 0 && u.status != ZK_RC_EOF) {
                u.status = not_found(u.status, kZarkfileClass, names[i]);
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
                if (o.kind == ZK_OUT_NAME) {
                    if (u.file_open != 1 &&
                        zk_name_set(&u.zarkout_name, u.outspec, static_cast<int32_t>(std::strlen(u.outspec))) != 0) {
                        u.status = name_refused(kOutputClass, kMsgLongName, u.outspec);
                        break;
                    }
                } else if (o.kind == ZK_OUT_SUBST) {
                    if (u.file_open != 1) {
                        std::string out;
                        u.status = ListPairing::substituted(o, text_of(u.zarkfile_name), out);
                        if (u.status == ZK_RC_NAME) u.status = name_refused(kOutputClass, kMsgLongName, out);
                        if (u.status != 0) break;
                        zk_name_set(&u.zarkout_name, out.data(), static_cast<int32_t>(out.size()));
                    }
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
                    if (out_std >= 0 && refused_descriptor(u, out, Access::Write, kOutputClass, "(stdout)")) break;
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
                close_after = !(o.kind == ZK_OUT_NAME &&
                                ((o.last && lists.more()) || i + 1 < names.size()));
                if (ended && (u.status = member_ended(work, ListPairing::by_member(o))) != 0) break;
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
                    if (ListPairing::by_member(o) && no_header) {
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
    } while (lists.more());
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
