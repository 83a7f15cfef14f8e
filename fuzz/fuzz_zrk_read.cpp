// libFuzzer target: arbitrary bytes read as a ZARKFILE through the record
// interface: the three-stage open, the password, every header and every
// record to the end, the flush and the close. Every output area is a heap
// area of exactly the size the call is told, so a write past it is met.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zark.h"
#include "fuzz_scratch.h"
#include "zrk_fuzz_input.h"

namespace {

// The file each input is written to.
const std::string &path() { return fuzzfile::scratch_path("zrkfuzz"); }

void check(bool ok)
{
    if (!ok) std::abort();
}

void headers(ZrkControl **h)
{
    int32_t rc = 0, org = 0, recfm = 0, recsize = 0, blk = 0;
    uint8_t sysid[2];
    std::vector<char> name(20);
    int32_t namelen = static_cast<int32_t>(name.size());
    zrkghd(h, &rc, &namelen, name.data(), &org, &recfm, &recsize, nullptr, nullptr, &blk, nullptr, sysid);
    check(namelen >= 0 && namelen < static_cast<int32_t>(name.size()));
    for (int32_t cap : {3, 600}) {
        std::vector<uint8_t> area(static_cast<size_t>(cap));
        int32_t len = cap;
        zrkgsh(h, &rc, &len, area.data());
        if (rc == 0) check(len >= 0 && len <= cap);
        len = cap;
        zrkguh(h, &rc, &len, area.data());
        if (rc == 0) check(len >= 0 && len <= cap);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    if (FILE *f = std::fopen(path().c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }

    ZrkControl *h = nullptr;
    int32_t rc = 0, more = ZRK_LASTPAR_MORE, openmode = ZK_OPEN_READ;
    int32_t show = (selector & zrk_fuzz::kListing) != 0 ? ZK_SHOW_ATTRIBUTES : ZK_SHOW_ALL;
    zrkopn(&h, &rc, &more, &openmode, path().c_str(), &show);
    check(rc == 0 && h != nullptr);
    int32_t namelen = 64, org = 0, recfm = 0, recsize = 0, blk = 0, uio2 = 0, acc = 0;
    char name[64];
    DelimiterCode delim = 0;
    zrkopd(&h, &rc, &more, &namelen, name, &org, &recfm, &recsize, &delim, nullptr, &blk, &uio2, &acc);
    int32_t level = 0, charset = 1, mode = 0, maxbuf = 0, kind = 0, maxrec = 0, fixlen = 0;
    if (rc == 0) zrkopf(&h, &rc, &level, &charset, &mode, &maxbuf, &kind, &maxrec, nullptr, &fixlen, " ", " ");
    int32_t t, r, lo, hi, pr, plo, phi;
    if (rc != 0) {
        zrkcls(&h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
        check(h == nullptr);
        return 0;
    }
    if ((selector & zrk_fuzz::kUserHeaderFirst) != 0) {
        std::vector<uint8_t> area(100);
        int32_t len = 100;
        zrkguh(&h, &rc, &len, area.data());
    }
    if ((selector & zrk_fuzz::kPassword) != 0) {
        const char *pw = zrk_fuzz::password(selector);
        const auto len = static_cast<int32_t>(std::strlen(pw));
        zrkpwd(&h, &rc, &len, pw);
    }

    if ((selector & zrk_fuzz::kElements) != 0) {
        for (int i = 0; i < 10000; ++i) {
            int32_t k = 0, m = 0;
            zrkrdblh(&h, &rc, &k, &m);
            if (rc != 0 && rc != 7) break;
        }
    } else {
        headers(&h);
        const int32_t bufsize = (selector & zrk_fuzz::kSmallBuffer) != 0 ? 40 : 65536;
        std::vector<uint8_t> buffer(static_cast<size_t>(bufsize));
        int members = 0;
        for (int i = 0; i < 200000; ++i) {
            int32_t reclen = -1;
            zrkget(&h, &rc, &reclen, buffer.data(), &bufsize);
            if (rc == 0 || rc == 1 || rc == 3) {
                check(reclen >= 0 && reclen <= bufsize);
                continue;
            }
            if (rc == 6) {
                int32_t m = 0, rc2 = 0;
                zrkrdmod(&h, &rc2, &m);
                if ((selector & zrk_fuzz::kSkipMembers) != 0 && (++members & 1) == 0) {
                    int32_t position = ZRK_POS_NEXT_FILE;
                    zrkpos(&h, &rc, &position);
                    if (rc != 0) break;
                }
                headers(&h);
                continue;
            }
            if (rc != 7) break;
        }
        int32_t code = ZRK_INFO_MEMBER, value = 0;
        zrkinfo(&h, &rc, &code, &value);
    }
    zrkflu(&h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
    // The close frees the handle in every state, a refused one included.
    zrkcls(&h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
    check(h == nullptr);
    return 0;
}
