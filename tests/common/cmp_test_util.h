// Test helpers for the container: a ZARKFILE written and read through
// fiopen and cmpopn as the record interface opens it, header calls with
// their long argument lists, blocks of segments, and a programmable
// container exit for the programs that link their own exk20/exd20.
#ifndef ZARK_TESTS_CMP_TEST_UTIL_H
#define ZARK_TESTS_CMP_TEST_UTIL_H

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cmpmod.h"
#include "fio_test_util.h"

namespace cmptest {

using fiotest::Bytes;

// The physical framing of the ZARKFILE (the file access's record format).
enum class Framing : int32_t { Variable = 0, Fix = 1, Stream = 3 };

struct Options {
    int32_t mode = 0; // CompressionMode without StoreFlag
    int32_t charset = 1;
    int32_t recsize = 512;
    int32_t fixlen = 1;
    int32_t headers = 1;
    int32_t maxbuffer = 0;
    int32_t show = 1;
    Framing framing = Framing::Fix;
    std::string write_exit = " ";
    std::string read_exit = " ";
};

// The framing that suits the options: printable records as text lines,
// binary records of full length as fix records, cut ones behind a prefix.
inline Framing natural_framing(const Options &o)
{
    if ((o.mode & 0x0F) == 1) return Framing::Stream;
    return o.fixlen != 0 ? Framing::Fix : Framing::Variable;
}

// Closes a container (when open) and its file; the container's code and
// its statistics.
inline int32_t close_container(CmpControl **c, FioControl **file, int32_t *precords = nullptr,
                               double *pbytes = nullptr)
{
    int32_t rc = 0;
    if (*c != nullptr) {
        int32_t t = 0, pr = 0, lo = 0, hi = 0;
        cmpcls(c, &rc, &t, &pr, &lo, &hi);
        if (precords != nullptr) *precords = pr;
        if (pbytes != nullptr) *pbytes = lo + 2000000000.0 * hi;
    }
    if (*file != nullptr) fiotest::close(file);
    return rc;
}

struct Header {
    std::string name = "input.dat";
    int32_t organisation = 0;
    int32_t recformat = 0;
    int32_t recsize = 80;
    int32_t blksize = 0;
    uint8_t sysid[2] = {0x12, 0x04};
};

class Writer {
public:
    Writer(const std::string &path, Options o) : opt_(o)
    {
        fiotest::OpenArgs a = fiotest::writer(path, 256 + static_cast<int32_t>(o.framing), o.recsize);
        file_rc = a.open(&file);
        if (file_rc != 0) return;
        const int32_t openmode = 1;
        int32_t fix = o.fixlen;
        charset = o.charset;
        maxbuffer = o.maxbuffer;
        mode = o.mode;
        headers = o.headers;
        recsize = o.recsize;
        cmpopn(&c, &open_rc, &openmode, &level, &charset, &maxbuffer, &mode, &headers, &fix, &recsize,
               &file, &o.show, nullptr, o.write_exit.c_str(), o.read_exit.c_str(), path.c_str());
    }
    ~Writer() { close(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    int32_t phd(const Header &h, int32_t defer = 0)
    {
        int32_t rc = -99;
        const auto n = static_cast<int32_t>(h.name.size());
        cmpphd(&c, &rc, &n, h.name.data(), &h.organisation, &h.recformat, &h.recsize, nullptr, nullptr,
               &h.blksize, nullptr, h.sysid, &defer);
        return rc;
    }
    int32_t psh(const Bytes &seg, int32_t defer = 0)
    {
        segment_ = seg; // kept until the element is written
        int32_t rc = -99;
        const auto n = static_cast<int32_t>(segment_.size());
        cmppsh(&c, &rc, &n, segment_.data(), &defer);
        return rc;
    }
    int32_t puh(const Bytes &user)
    {
        int32_t rc = -99;
        const auto n = static_cast<int32_t>(user.size());
        cmppuh(&c, &rc, &n, user.data());
        return rc;
    }
    // A block of segments (each a 16-bit length and its bytes).
    int32_t put(Bytes block, int32_t count, int32_t restore = 1, const Bytes &bitmap = {})
    {
        block.resize(block.size() + 64); // trailer room in mode 3
        std::vector<uint8_t> area(26 + block.size());
        std::copy(block.begin(), block.end(), area.begin() + 26);
        int32_t rc = -99;
        const auto d = static_cast<int32_t>(block.size() - 64);
        const auto bm = static_cast<int32_t>(bitmap.size());
        cmpput(&c, &rc, &d, area.data() + 26, &restore, &count, &bm, bitmap.empty() ? nullptr : bitmap.data(),
               nullptr);
        return rc;
    }
    int32_t password(const std::string &pw)
    {
        int32_t rc = -99;
        const auto n = static_cast<int32_t>(pw.size());
        cmppwd(&c, &rc, &n, reinterpret_cast<const uint8_t *>(pw.data()));
        return rc;
    }
    int32_t flush()
    {
        int32_t rc = -99, t = 0, pr = 0, lo = 0, hi = 0;
        cmpflu(&c, &rc, &t, &pr, &lo, &hi);
        return rc;
    }
    // Closes the container and the file; the container's code.
    int32_t close() { return close_container(&c, &file, &precords, &pbytes); }

    CmpControl *c = nullptr;
    FioControl *file = nullptr;
    int32_t file_rc = 0, open_rc = -99;
    int32_t level = 0, charset = 0, maxbuffer = 0, mode = 0, headers = 0, recsize = 0;
    int32_t precords = 0;
    double pbytes = 0;

private:
    Options opt_;
    Bytes segment_;
};

struct Element {
    int32_t rc = -99, kind = -1, mode = -1, charset = -1, level = -1, bufsize = -1, enciphered = -1;
};

struct GotHeader {
    int32_t rc = -99;
    std::string name;
    int32_t organisation = -1, recformat = -1, recsize = -1, blksize = -1;
    uint8_t sysid[2] = {};
};

struct GotBlock {
    int32_t rc = -99, count = -1, restore = -1;
    Bytes block;   // the segments as the method reads them
    Bytes bitmap;
};

class Reader {
public:
    explicit Reader(const std::string &path, const std::string &read_exit = " ", int32_t show = 1)
    {
        fiotest::OpenArgs a = fiotest::reader(path, 256);
        file_rc = a.open(&file);
        if (file_rc != 0) return;
        recsize = a.recsize;
        const int32_t openmode = 0;
        const int32_t fix = 1;
        cmpopn(&c, &open_rc, &openmode, &first.level, &first.charset, &first.bufsize, &first.mode,
               &first.kind, &fix, &recsize, &file, &show, nullptr, " ", read_exit.c_str(), path.c_str());
        first.rc = open_rc;
    }
    ~Reader() { close(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    Element next()
    {
        Element e;
        cmp_gethdr(&c, &e.rc, &e.kind, &e.mode, &e.charset, &e.level, &e.bufsize, &e.enciphered);
        return e;
    }
    GotHeader header(int32_t capacity = 255)
    {
        GotHeader g;
        std::vector<char> name(static_cast<std::size_t>(capacity) + 1, '\x7f');
        int32_t n = capacity;
        cmpghd(&c, &g.rc, &n, name.data(), &g.organisation, &g.recformat, &g.recsize, nullptr, nullptr,
               &g.blksize, nullptr, g.sysid);
        if (g.rc == 0) g.name.assign(name.data(), static_cast<std::size_t>(n));
        return g;
    }
    std::pair<int32_t, Bytes> segment(int32_t capacity = 40000)
    {
        Bytes d(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 1);
        int32_t n = capacity, rc = -99;
        cmpgsh(&c, &rc, &n, d.data());
        d.resize(rc == 0 ? static_cast<std::size_t>(n) : 0);
        return {rc, d};
    }
    std::pair<int32_t, Bytes> user(int32_t capacity = 40000)
    {
        Bytes d(static_cast<std::size_t>(capacity > 0 ? capacity : 0) + 1);
        int32_t n = capacity, rc = -99;
        cmpguh(&c, &rc, &n, d.data());
        d.resize(rc == 0 ? static_cast<std::size_t>(n) : 0);
        return {rc, d};
    }
    // The block behind the last block header (area of the given size,
    // with the 26-byte envelope prefix in front).
    GotBlock block(std::size_t area = 2621440 + 2621440 / 8)
    {
        GotBlock g;
        std::vector<uint8_t> buf(26 + area + 8);
        Bytes map(2049);
        int32_t len = -1, bm = 2049;
        cmpget(&c, &g.rc, &len, buf.data() + 26, &g.restore, &g.count, &bm, map.data());
        if (g.rc == 0 && len >= 0) g.block.assign(buf.begin() + 26, buf.begin() + 26 + len);
        if (bm != 2049) g.bitmap.assign(map.begin(), map.begin() + bm);
        return g;
    }
    int32_t password(const std::string &pw)
    {
        int32_t rc = -99;
        const auto n = static_cast<int32_t>(pw.size());
        cmppwd(&c, &rc, &n, reinterpret_cast<const uint8_t *>(pw.data()));
        return rc;
    }
    Element position()
    {
        Element e;
        const int32_t pos = ZK_POSITION_NEXT_FILE;
        cmppos(&c, &e.rc, &pos, &e.kind, &e.mode, &e.charset, &e.level);
        return e;
    }
    int32_t close() { return close_container(&c, &file); }

    CmpControl *c = nullptr;
    FioControl *file = nullptr;
    int32_t file_rc = 0, open_rc = -99, recsize = 0;
    Element first;
};

// A block of random segments of the given lengths (printable bytes when
// asked, as cx7 writes them).
inline Bytes segments(std::mt19937 &rng, const std::vector<int32_t> &lengths, bool printable = false)
{
    Bytes b;
    for (int32_t n : lengths) {
        b.push_back(static_cast<uint8_t>(n >> 8));
        b.push_back(static_cast<uint8_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            b.push_back(printable ? static_cast<uint8_t>(0x21 + rng() % 94) : static_cast<uint8_t>(rng()));
        }
    }
    return b;
}

inline Bytes random_bytes(std::mt19937 &rng, std::size_t n)
{
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

inline uint16_t sum_of(const Bytes &r)
{
    uint16_t s = 0;
    const auto n = static_cast<int32_t>(r.size());
    checksum(r.data(), &n, &s);
    return s;
}

// A binary physical record: length word, element word, payload, checksum.
inline Bytes frame8(const Bytes &payload, uint16_t element_word = 0x8004)
{
    Bytes r(payload.size() + 6);
    r[2] = static_cast<uint8_t>(element_word >> 8);
    r[3] = static_cast<uint8_t>(element_word);
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    const auto n = static_cast<uint32_t>(r.size());
    r[0] = static_cast<uint8_t>((n - 2) >> 8);
    r[1] = static_cast<uint8_t>(n - 2);
    const uint16_t s = sum_of(r);
    r[n - 2] = static_cast<uint8_t>(s >> 8);
    r[n - 1] = static_cast<uint8_t>(s);
    return r;
}

// Records written behind a 2-byte prefix, as the record interface writes
// a ZARKFILE of record format variable.
inline void write_records(const std::string &path, const std::vector<Bytes> &records)
{
    fiotest::OpenArgs a = fiotest::writer(path, 256);
    FioControl *h = nullptr;
    if (a.open(&h) != 0) return;
    for (const auto &r : records) fiotest::put(&h, r);
    fiotest::close(&h);
}

// A binary header element of a file header with a name (and optional
// extra content behind the file header).
inline Bytes header_element(const std::string &name, const Bytes &extra = {}, uint16_t var = 0xFFFF)
{
    Bytes h(32, 0);
    h[0] = 0x30;
    h[1] = 0x41;
    h[2] = 0xF2;
    h[3] = 0x1D;
    h[4] = 0x12;
    h[5] = 0x04;
    h[6] = 0x53;
    h[7] = 0x80;
    h[24] = 0x80;
    h[28] = 4;
    h[29] = static_cast<uint8_t>(name.size());
    const uint16_t v = var == 0xFFFF ? static_cast<uint16_t>(name.size()) : var;
    h[30] = static_cast<uint8_t>(v >> 8);
    h[31] = static_cast<uint8_t>(v);
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), extra.begin(), extra.end());
    Bytes e = {0x00};
    if (h.size() <= 126) {
        e.push_back(static_cast<uint8_t>(h.size()));
    } else {
        e.push_back(static_cast<uint8_t>(0x80 | (h.size() >> 8)));
        e.push_back(static_cast<uint8_t>(h.size()));
    }
    e.insert(e.end(), h.begin(), h.end());
    return e;
}

// The physical records of a ZARKFILE as the file access delivers them.
inline std::vector<Bytes> physical_records(const std::string &path)
{
    fiotest::OpenArgs a = fiotest::reader(path, 256);
    FioControl *h = nullptr;
    std::vector<Bytes> out;
    if (a.open(&h) != 0) return out;
    for (;;) {
        fiotest::Got g = fiotest::get(&h);
        if (g.rc != 0) break;
        out.push_back(g.data);
    }
    fiotest::close(&h);
    return out;
}

// The payload stream of a binary ZARKFILE: every record's payload, one
// after the other (the mode-3 mark read as the 0x00 it stands for).
inline Bytes payloads(const std::string &path)
{
    Bytes all;
    for (const Bytes &r : physical_records(path)) {
        const std::size_t at = all.size();
        all.insert(all.end(), r.begin() + 4, r.end() - 2);
        if (r[2] == 0x80 && r[3] == 0x04 && all[at] == 0x02) all[at] = 0x00;
    }
    return all;
}

// A programmable container exit for test programs that define exk20 and
// exd20 themselves: each call is logged, the answer comes from the hook.
struct ExitCall {
    int32_t function;
    Bytes record;
    std::string work;
};

struct ExitHook {
    std::function<int32_t(int32_t function, uint8_t **record, int32_t *length)> answer;
    std::vector<ExitCall> calls;
};

inline ExitHook &write_hook()
{
    static ExitHook h;
    return h;
}

inline ExitHook &read_hook()
{
    static ExitHook h;
    return h;
}

inline void run_hook(ExitHook &h, int32_t *function, int32_t *answer, uint8_t **record, int32_t *length,
                     uint8_t *work)
{
    ExitCall call{*function, {}, std::string(reinterpret_cast<const char *>(work))};
    if (*record != nullptr && *length > 0) call.record.assign(*record, *record + *length);
    h.calls.push_back(call);
    *answer = h.answer ? h.answer(*function, record, length) : 0;
}

// The bytes of a printable stream file of 300-byte records that holds only a
// header element, for tests that append crafted records behind it; empty
// when the header cannot be written.
inline Bytes printable_header_file(const std::string &path)
{
    Options o;
    o.mode = 1;
    o.fixlen = 0;
    o.recsize = 300;
    o.framing = Framing::Stream;
    {
        Writer w(path, o);
        if (w.phd(Header{}) != 0) return {};
    }
    return fiotest::read_file(path);
}

} // namespace cmptest

#endif
