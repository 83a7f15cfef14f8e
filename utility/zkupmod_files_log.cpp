// The log file and the files of the run: a log that is a file the run
// reads or writes (the parameter file, an input, a ZARKFILE, an output) is
// refused with 85 before it is opened, so the run writes nothing and every
// file stays as it was; the outputs whose names only a member gives are
// tested against the open log when they are about to be opened. Devices
// (a terminal, /dev/null) are never the same file as anything here.
#include <glob.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"

namespace zark::run {

namespace {

// The files one element of a list stands for (wildcards and directories
// expanded as the file loops expand them); directories left out.
std::vector<std::string> expanded(const std::string &element)
{
    std::vector<std::string> names;
    glob_t list{};
    if (build_namelist(&list, element.c_str()) == 0)
        for (std::size_t i = 0; i < list.gl_pathc; ++i) {
            const std::string name(list.gl_pathv[i]);
            if (!name.ends_with('/')) names.push_back(name);
        }
    if (list.gl_pathv != nullptr) globfree(&list);
    return names;
}

// A name of a list that stands for standard input or output.
bool standard_stream(const std::string &name) { return name.empty() || name[0] == ' '; }

}  // namespace

int32_t refuse_log(const char *name, bool follow)
{
    const RunState &st = state();
    if (!st.has_log || name == nullptr || standard_stream(name)) return 0;
    const FilePlace p = place_of(name, follow);
    if (!p.exists || !(p.id == st.log)) return 0;
    word_final(ZK_RC_SAME_FILE, kMsgLogIsRunFile, st.log_name);
    return ZK_RC_SAME_FILE;
}

int32_t log_conflict(const UtilityControl &u, const std::string &log_name)
{
    const FilePlace log = place_of(log_name);
    if (!log.known || log.device) return 0;
    const auto is_log = [&](const std::string &name, int stream) {
        return (standard_stream(name) ? place_of_descriptor(stream) : place_of(name)) == log;
    };
    const auto refuse = [&] {
        word_final(ZK_RC_SAME_FILE, kMsgLogIsRunFile, log_name);
        return ZK_RC_SAME_FILE;
    };
    if (zk_name_is_set(&u.parfile_name) && is_log(std::string(zark::util::name_text(u.parfile_name)), -1))
        return refuse();

    // The lists paired as the file loops pair them: each input element with
    // the next output element, or the one before when the list has ended.
    const bool komp = u.direction == 1;
    const RunState &st = state();
    std::string in_copy;
    std::string out_copy;
    ListCursor in = list_in_force(st.in_list, komp ? u.zarkin_name : u.zarkfile_name, in_copy);
    ListCursor out = list_in_force(st.out_list, komp ? u.zarkfile_name : u.zarkout_name, out_copy);
    const bool in_user = (komp ? u.in_user_io : u.zf_user_io) == 1;
    const bool out_user = (komp ? u.zf_user_io : u.out_user_io) == 1;
    std::string spec;
    int kind = ZK_OUT_NAME;
    char part1[ZK_OUT_PART] = {};
    char part2[ZK_OUT_PART] = {};
    bool first = true;
    do {
        std::vector<std::string> names;
        std::string element;
        bool comma = false;
        if (first && in.empty()) names.emplace_back();
        else if (!in.next(element, komp, comma, ZK_NAME_MAX)) return 0;  // the loop refuses it
        else names = expanded(element);
        first = false;
        if (!out.empty() && !out.next(spec, komp, comma, ZK_OUTSPEC)) return 0;
        kind = parse_outspec(spec.c_str(), part1, part2);
        for (std::string name : names) {
            if (komp && !name.empty()) {
                char real[PATH_MAX];
                if (::realpath(name.c_str(), real) != nullptr) name = real;
            }
            if (!in_user && is_log(name, STDIN_FILENO)) return refuse();
            if (out_user) continue;
            if (kind == ZK_OUT_NAME && is_log(spec, STDOUT_FILENO)) return refuse();
            char subst[ZK_NAME_MAX + 1];
            if (kind == ZK_OUT_SUBST && !name.empty() && do_subst(name.c_str(), subst, part1, part2) == 0 &&
                is_log(subst, -1))
                return refuse();
        }
    } while (!in.empty());
    return 0;
}

}  // namespace zark::run
