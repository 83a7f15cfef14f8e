// Output names from outside: an output list element (parse_outspec), the
// [old=new] substitution on a path (do_subst), the member rules on a name
// stored in a ZARKFILE's file header, the segment header bytes of a file
// header (rec_form_delim), and the command line joined into a parameter
// string.
//
// The input holds up to four pieces separated by a zero byte: the output
// element, a path, the stored name, the segment header; the first byte of
// the stored-name piece's length picks the member rule's flags. The whole
// input, split at line feeds, is also a command line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/zarkhp_args.h"
#include "utility/zkupmod_run.h"
#include "zarkup.h"

namespace {

void require(bool ok)
{
    if (!ok) __builtin_trap();
}

std::vector<std::string> pieces(const uint8_t *data, size_t size)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < 4) out.emplace_back();
        else out.back().push_back(static_cast<char>(data[i]));
    }
    out.resize(4);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192) return 0;
    const std::vector<std::string> p = pieces(data, size);

    char part1[ZK_OUT_PART];
    char part2[ZK_OUT_PART];
    const int kind = parse_outspec(p[0].c_str(), part1, part2);
    require(kind == ZK_OUT_BAD || (kind >= ZK_OUT_NAME && kind <= ZK_OUT_STORED));
    if (kind != ZK_OUT_BAD) {
        require(std::strlen(part1) < ZK_OUT_PART && std::strlen(part2) < ZK_OUT_PART);
    }

    char out[ZK_NAME_MAX + 1];
    const int rc = do_subst(p[1].c_str(), out, part1, part2);
    require(rc == 0 || rc == ZK_RC_NAME || rc == ZK_RC_NO_OLD_TEXT);
    if (rc == 0) require(std::strlen(out) <= ZK_NAME_MAX);

    auto *u = static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl)));
    if (u == nullptr) return 0;
    zk_name_set(&u->stored_name, p[2].data(), static_cast<int32_t>(std::min<size_t>(p[2].size(), ZK_NAME_MAX)));
    zk_name_set(&u->outpath_name, "/out", 4);
    u->path_flag = p[2].size() & 1;
    for (const int k : {ZK_OUT_MEMBER, ZK_OUT_PATTERN, ZK_OUT_BASENAME, ZK_OUT_STORED}) {
        bool skip = false;
        std::string name;
        const int32_t r = zark::run::member_output_name(*u, k, part1, true, false, skip, name);
        require(r == 0 || r == ZK_RC_NAME || r == 9);
        if (r == 0 && !skip) {
            require(name.size() <= ZK_NAME_MAX);
            // Never a name the file chose to climb out with.
            require(name.find("/../") == std::string::npos && !name.ends_with("/.."));
        }
    }

    u->attrlen = static_cast<int32_t>(std::min<size_t>(p[3].size(), ZK_SEG_HEADER));
    std::memcpy(u->seg_header, p[3].data(), static_cast<size_t>(u->attrlen));
    rec_form_delim(&u);
    std::free(u);

    // The command line.
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') args.emplace_back();
        else if (data[i] != 0) args.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<const char *> argv;
    for (const auto &a : args) argv.push_back(a.c_str());
    std::string params;
    const auto built = zark::front::build_params(argv, params);
    require(built != zark::front::kBuilt || params.size() < zark::front::kParamBytes);
    return 0;
}
