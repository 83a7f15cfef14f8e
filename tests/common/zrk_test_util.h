// Test helpers for the record interface: a handle that owns its slot and
// wraps the zrk* calls, the open arguments with defaults, writing and
// reading whole ZARKFILEs of members, and records to put.
#ifndef ZARK_TESTS_ZRK_TEST_UTIL_H
#define ZARK_TESTS_ZRK_TEST_UTIL_H

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fio_test_util.h"
#include "zark.h"
#include "zrkmod.h"

namespace zrktest {

using Bytes = std::vector<uint8_t>;
using fiotest::TempDir;

// The arguments of the three-stage open.
struct OpenArgs {
    int32_t openmode = ZK_OPEN_WRITE;
    int32_t show = ZK_SHOW_ALL;
    // zrkopd
    int32_t organisation = 0;
    int32_t recformat = ZK_RECFM_FIX;
    int32_t recsize = 4096;
    DelimiterCode delimiter = 0;
    int32_t blksize = 0;
    int32_t uio_parm2 = 0;
    int32_t accessmode = 0;
    // zrkopf
    int32_t charset = ZK_CHARSET_ASCII;
    int32_t mode = ZK_METHOD_CX8;
    int32_t maxbuffer = 32768;
    int32_t headers = ZRK_HEADERS_FILE;
    int32_t maxrecords = 255;
    int32_t fixlen = 1;
    std::string exk20 = " ";
    std::string exd20 = " ";
    // outputs
    int32_t level = 0;
    int32_t namelen = 0;
    char name_out[ZRK_NAME_AREA] = {};
};

// The seven outputs of zrkflu and zrkcls.
struct Totals {
    int32_t rc = -99;
    int32_t time = -7;
    int32_t records = -7;
    int32_t bytes_lo = -7;
    int32_t bytes_hi = -7;
    int32_t precords = -7;
    int32_t pbytes_lo = -7;
    int32_t pbytes_hi = -7;
};

// The file header fields of zrkphd and zrkghd.
struct FileHeader {
    std::string name;
    int32_t organisation = 0;
    int32_t recformat = ZK_RECFM_FIX;
    int32_t recsize = 80;
    int32_t blksize = 0;
    uint8_t sysid[2] = {0x12, 0x04};
};

class Handle {
public:
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (h != nullptr) {
            // Leave no handle behind, whatever state a test left it in.
            if (h->state != ZRK_STATE_FLUSHED && h->state >= ZRK_STATE_READY && h->container != nullptr)
                h->state = ZRK_STATE_FLUSHED;
            cls();
        }
    }

    int32_t opn(int32_t lastpar, int32_t openmode, const std::string &name, int32_t show = ZK_SHOW_ALL)
    {
        int32_t rc = -99;
        zrkopn(&h, &rc, &lastpar, &openmode, name.c_str(), &show);
        return rc;
    }
    int32_t opd(OpenArgs &a, int32_t lastpar = ZRK_LASTPAR_MORE)
    {
        int32_t rc = -99;
        a.namelen = ZRK_NAME_AREA;
        zrkopd(&h, &rc, &lastpar, &a.namelen, a.name_out, &a.organisation, &a.recformat, &a.recsize,
               &a.delimiter, nullptr, &a.blksize, &a.uio_parm2, &a.accessmode);
        return rc;
    }
    int32_t opf(OpenArgs &a)
    {
        int32_t rc = -99;
        zrkopf(&h, &rc, &a.level, &a.charset, &a.mode, &a.maxbuffer, &a.headers, &a.maxrecords, nullptr,
               &a.fixlen, a.exk20.c_str(), a.exd20.c_str());
        return rc;
    }
    // The three stages; the first code that is not 0.
    int32_t open(const std::string &path, OpenArgs &a)
    {
        int32_t rc = opn(ZRK_LASTPAR_MORE, a.openmode, path, a.show);
        if (rc == 0) rc = opd(a);
        if (rc == 0) rc = opf(a);
        return rc;
    }
    int32_t pwd(const std::string &password)
    {
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(password.size());
        zrkpwd(&h, &rc, &len, password.data());
        return rc;
    }
    int32_t phd(const FileHeader &f, int32_t defer)
    {
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(f.name.size());
        zrkphd(&h, &rc, &len, f.name.c_str(), &f.organisation, &f.recformat, &f.recsize, nullptr, nullptr,
               &f.blksize, nullptr, f.sysid, &defer);
        return rc;
    }
    int32_t psh(const Bytes &data, int32_t defer)
    {
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(data.size());
        zrkpsh(&h, &rc, &len, data.data(), &defer);
        return rc;
    }
    int32_t puh(const Bytes &data)
    {
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(data.size());
        zrkpuh(&h, &rc, &len, data.data());
        return rc;
    }
    int32_t put(const Bytes &record)
    {
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(record.size());
        zrkput(&h, &rc, &len, record.data());
        return rc;
    }
    int32_t put(int32_t len, const void *data)
    {
        int32_t rc = -99;
        zrkput(&h, &rc, &len, data);
        return rc;
    }
    // One record into a buffer of cap bytes; the bytes delivered.
    int32_t get(Bytes &out, int32_t cap = 70000)
    {
        int32_t rc = -99, len = -1;
        out.assign(static_cast<size_t>(cap > 0 ? cap : 0), 0);
        zrkget(&h, &rc, &len, out.data(), &cap);
        out.resize(len >= 0 && len <= cap ? static_cast<size_t>(len) : 0);
        return rc;
    }
    int32_t ghd(FileHeader &f, int32_t capacity = 256)
    {
        int32_t rc = -99;
        std::vector<char> name(static_cast<size_t>(capacity > 0 ? capacity : 1), '\x55');
        int32_t len = capacity;
        zrkghd(&h, &rc, &len, name.data(), &f.organisation, &f.recformat, &f.recsize, nullptr, nullptr,
               &f.blksize, nullptr, f.sysid);
        f.name.assign(name.data(), static_cast<size_t>(len >= 0 && len <= capacity ? len : 0));
        return rc;
    }
    int32_t gsh(Bytes &out, int32_t capacity = 4096) { return header_bytes(zrkgsh, out, capacity); }
    int32_t guh(Bytes &out, int32_t capacity = 4096) { return header_bytes(zrkguh, out, capacity); }
    int32_t pos(int32_t position)
    {
        int32_t rc = -99;
        zrkpos(&h, &rc, &position);
        return rc;
    }
    Totals flu()
    {
        Totals t;
        zrkflu(&h, &t.rc, &t.time, &t.records, &t.bytes_lo, &t.bytes_hi, &t.precords, &t.pbytes_lo,
               &t.pbytes_hi);
        return t;
    }
    Totals cls()
    {
        Totals t;
        zrkcls(&h, &t.rc, &t.time, &t.records, &t.bytes_lo, &t.bytes_hi, &t.precords, &t.pbytes_lo,
               &t.pbytes_hi);
        return t;
    }
    int state() const { return h != nullptr ? h->state : -1; }

    ZrkControl *h = nullptr;

private:
    // The segment or user header into an area of capacity bytes.
    int32_t header_bytes(void (*call)(ZrkControl **, int32_t *, int32_t *, void *), Bytes &out,
                         int32_t capacity)
    {
        int32_t rc = -99, len = capacity;
        out.assign(static_cast<size_t>(capacity), 0);
        call(&h, &rc, &len, out.data());
        out.resize(len >= 0 && len <= capacity ? static_cast<size_t>(len) : 0);
        return rc;
    }
};

// zrkopn, zrkopd and zrkopf in read mode.
inline int32_t open_read(Handle &r, const std::string &path, OpenArgs &a)
{
    a.openmode = ZK_OPEN_READ;
    return r.open(path, a);
}

// open_read with the default arguments, then the password when one is
// given: 0 or the first answer that is not.
inline int32_t open_read_with(Handle &r, const std::string &path, const std::string &pw)
{
    OpenArgs a;
    int32_t rc = open_read(r, path, a);
    if (rc == 0 && !pw.empty()) rc = r.pwd(pw);
    return rc;
}

// One input file of a ZARKFILE: its header and its records.
struct Member {
    FileHeader header;
    Bytes segment;
    Bytes user;
    std::vector<Bytes> records;
};

// A member of the given name and records, without segment or user header.
inline Member member_of(const std::string &name, std::vector<Bytes> records)
{
    Member m;
    m.header.name = name;
    m.records = std::move(records);
    return m;
}

// The password for a write open's mode: adc with a SecurityKind needs one.
inline std::string password_for(int32_t mode, const std::string &given)
{
    if (!given.empty()) return given;
    return (mode & 0x03) == ZK_METHOD_ADC && (mode & 0xF0) != 0 ? std::string("pass word") : std::string();
}

// Writes the members with headers (zrkphd defer 1, zrkpsh defer 1, zrkpuh)
// and a flush each; answers the first code that is not 0.
inline int32_t write_file(const std::string &path, OpenArgs a, const std::vector<Member> &members,
                          const std::string &password = "")
{
    Handle w;
    int32_t rc = w.open(path, a);
    if (rc != 0) return rc;
    const std::string pw = password_for(a.mode, password);
    if (!pw.empty() && (rc = w.pwd(pw)) != 0) return rc;
    for (const Member &m : members) {
        if ((rc = w.phd(m.header, 1)) != 0) return rc;
        if ((rc = w.psh(m.segment, 1)) != 0) return rc;
        if ((rc = w.puh(m.user)) != 0) return rc;
        for (const Bytes &r : m.records)
            if ((rc = w.put(r)) != 0) return rc;
        if ((rc = w.flu().rc) != 0) return rc;
    }
    return w.cls().rc;
}

// A file of one member with the given records, written with the mode
// (and the default password a SecurityKind needs).
inline std::string one_member_file(const std::vector<Bytes> &records, int32_t mode = ZK_METHOD_CX8)
{
    static int counter = 0;
    const std::string path = fiotest::scratch("member") + "_" + std::to_string(++counter);
    Member m;
    m.header.name = "small";
    m.records = records;
    OpenArgs a;
    a.mode = mode;
    return write_file(path, a, {m}) == 0 ? path : std::string();
}

// What a reader met: the members (records, header fields) and the code
// that ended the reading (2 at the end).
struct ReadResult {
    int32_t open_rc = -99;
    int32_t end_rc = -99;
    int32_t close_rc = -99;
    int next_file_answers = 0; // the 6s met
    std::vector<Member> members;
};

inline ReadResult read_file(const std::string &path, const std::string &password = "",
                            int32_t recsize = 0, int32_t show = ZK_SHOW_ALL)
{
    ReadResult out;
    Handle r;
    OpenArgs a;
    a.openmode = ZK_OPEN_READ;
    a.recsize = recsize;
    a.show = show;
    out.open_rc = r.open(path, a);
    if (out.open_rc != 0) return out;
    if (!password.empty()) {
        const int32_t rc = r.pwd(password);
        if (rc != 0) {
            out.end_rc = rc;
            return out;
        }
    }
    bool header_next = a.headers == ZRK_ELEMENT_HEADER;
    for (int guard = 0; guard < 1000000; ++guard) {
        if (header_next) {
            Member m;
            int32_t rc = r.ghd(m.header);
            if (rc == 0) rc = r.gsh(m.segment);
            if (rc == ZRK_RC_NO_HEADER) rc = 0;
            if (rc != 0) {
                out.end_rc = rc;
                break;
            }
            out.members.push_back(std::move(m));
            header_next = false;
        }
        Bytes rec;
        const int32_t rc = r.get(rec);
        if (rc == ZRK_RC_NEXT_FILE) {
            // A file header, or a block with other parameters.
            ++out.next_file_answers;
            header_next = r.h->pending_element == 1;
            continue;
        }
        if (rc != 0) {
            out.end_rc = rc;
            break;
        }
        if (out.members.empty()) out.members.emplace_back();
        out.members.back().records.push_back(std::move(rec));
    }
    r.h->state = ZRK_STATE_FLUSHED;
    out.close_rc = r.cls().rc;
    return out;
}

// Records of random lengths in [0, most] with a mix of repeated fields and
// noise, so that every coder path is taken.
inline std::vector<Bytes> random_records(std::mt19937 &rng, size_t count, uint32_t most)
{
    static const char *const kWords[] = {"MUELLER", "SCHMIDT", "BERLIN  ", "0000", "    ", "RECORD", "2026-"};
    std::vector<Bytes> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pick = rng() % 8;
        uint32_t len = rng() % (most + 1);
        if (pick == 0) len = most;
        if (pick == 1) len = rng() % (std::min<uint32_t>(most, 200) + 1);
        Bytes r(len);
        const uint32_t style = rng() % 3;
        for (uint32_t j = 0; j < len;) {
            if (style == 0) {
                r[j++] = static_cast<uint8_t>(rng());
            } else {
                const char *w = kWords[rng() % 7];
                for (const char *p = w; *p != '\0' && j < len; ++p) r[j++] = static_cast<uint8_t>(*p);
                if (style == 2 && j < len) r[j++] = static_cast<uint8_t>('0' + rng() % 10);
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

inline Bytes file_bytes(const std::string &path) { return fiotest::read_file(path); }

inline void write_bytes(const std::string &path, const Bytes &bytes) { fiotest::write_file(path, bytes); }

} // namespace zrktest

#endif
