// libFuzzer target: arbitrary bytes read as a ZARKFILE through the record
// interface: the three-stage open, the password, every header and every
// record to the end, the flush and the close. Every output area is a heap
// area of exactly the size the call is told, so a write past it is met.
// With a script (zrk_fuzz_input.h) the input also drives the read exit,
// which skips records, inserts records of its choosing in front of the
// current one (which the container holds back for the next read), ends or
// fails the reading, and chooses zrkpos calls between the reads.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zark.h"
#include "zarkexit.h"
#include "fuzz_scratch.h"
#include "zrk_fuzz_input.h"

namespace {

// The file each input is written to.
const std::string &path() { return fuzzfile::scratch_path("zrkfuzz"); }

// The read exit's script and what it keeps of the records it saw.
struct ExitState {
    zrk_fuzz::Script script;
    std::vector<uint8_t> previous, first;
    bool seen = false;
    std::vector<uint8_t> inserted = std::vector<uint8_t>(65536); // the records it inserts
};

ExitState &exit_state()
{
    static ExitState s;
    return s;
}

// The record the step inserts (its bytes in the exit's own area), or the
// answer that gives none.
void insert(ExitState &s, uint8_t step, uint8_t **record, int32_t *length)
{
    const uint8_t from = step & 0x18;
    const bool given = (step & zrk_fuzz::kGivenLength) != 0;
    if (from == zrk_fuzz::kFromNowhere) {
        if (given) *record = nullptr;
        else *length = -1;
        return;
    }
    const uint8_t *src = *record;
    size_t srclen = *record != nullptr && *length > 0 ? static_cast<size_t>(*length) : 0;
    if (from == zrk_fuzz::kFromPrevious || from == zrk_fuzz::kFromFirst) {
        const std::vector<uint8_t> &kept = from == zrk_fuzz::kFromPrevious ? s.previous : s.first;
        src = kept.data();
        srclen = kept.size();
    }
    size_t len = srclen;
    if (given) {
        const int hi = s.script.take(), lo = s.script.take();
        len = static_cast<size_t>(std::max(hi, 0) << 8 | std::max(lo, 0));
    }
    len = std::min(len, s.inserted.size());
    const size_t copied = std::min(len, srclen);
    if (copied > 0) std::memmove(s.inserted.data(), src, copied);
    std::fill(s.inserted.begin() + static_cast<std::ptrdiff_t>(copied),
              s.inserted.begin() + static_cast<std::ptrdiff_t>(len), uint8_t{0});
    *record = s.inserted.data();
    *length = static_cast<int32_t>(len);
}

} // namespace

// The read exit bound by name ("exd20") when the exit script is not empty.
extern "C" void exd20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t * /*work*/)
{
    *answer = 0;
    if (*function != ZK_EXIT_RECORD) return;
    ExitState &s = exit_state();
    const std::vector<uint8_t> current(*record, *record + std::max(*length, 0));
    const int step = s.script.take();
    if (step >= 0) {
        *answer = zrk_fuzz::answer_of(static_cast<uint8_t>(step));
        if (*answer == 8) insert(s, static_cast<uint8_t>(step), record, length);
    }
    if (!s.seen) s.first = current;
    s.seen = true;
    s.previous = current;
}

namespace {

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
    zrk_fuzz::Input in = zrk_fuzz::split(data, size);
    const uint8_t selector = in.selector;
    if (FILE *f = std::fopen(path().c_str(), "wb")) {
        if (in.file_size > 0) std::fwrite(in.file, 1, in.file_size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    ExitState &exit = exit_state();
    exit.script = in.exit;
    exit.previous.clear();
    exit.first.clear();
    exit.seen = false;
    const char *read_exit = in.exit.empty() ? " " : "exd20";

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
    if (rc == 0) zrkopf(&h, &rc, &level, &charset, &mode, &maxbuf, &kind, &maxrec, nullptr, &fixlen, " ", read_exit);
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
        // The reads left before the next zrkpos (-1: none planned).
        int reads_left = -1;
        bool headers_after = false;
        auto plan = [&] {
            const int step = in.position.take();
            reads_left = step < 0 ? -1 : step & 0x3F;
            headers_after = step >= 0 && (step & zrk_fuzz::kHeadersAfter) != 0;
            if (step >= 0 && (step & zrk_fuzz::kHeadersBefore) != 0) headers(&h);
        };
        if (in.position.empty()) headers(&h);
        else plan();
        const int32_t bufsize = (selector & zrk_fuzz::kSmallBuffer) != 0 ? 40 : 65536;
        std::vector<uint8_t> buffer(static_cast<size_t>(bufsize));
        int members = 0;
        for (int i = 0; i < 200000; ++i) {
            while (reads_left == 0) {
                int32_t position = ZRK_POS_NEXT_FILE;
                zrkpos(&h, &rc, &position);
                if (headers_after) headers(&h);
                plan();
            }
            if (reads_left > 0) --reads_left;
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
