// Random write-then-read runs through the record interface, shared by the
// property test and the fuzz target: a configuration and a sequence of
// zrk* calls are decoded from a source of choices (a seeded generator, or
// the bytes of a fuzz input), a ZARKFILE is written with them, read back,
// and every record, header and total compared with what was written.
//
// The source: every choice takes a value below n from a fixed number of
// bytes (1 up to 256 values, 2 up to 65536, else 4), so the bytes a seeded
// run records replay the same run (the seed makers write such inputs). An
// exhausted input reads as zeros, and a zero always picks the plainest
// option (first entry, no, stop), so every input ends in a small run.
//
// Nothing here needs GoogleTest: a run answers an Outcome, and the caller
// reports or aborts.
#ifndef ZARK_TESTS_ZRK_ROUNDTRIP_DRIVER_H
#define ZARK_TESTS_ZRK_ROUNDTRIP_DRIVER_H

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zark.h"
#include "zarktypes.h"

namespace zrkrt {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------
// Choices
// ---------------------------------------------------------------------

class Choices {
public:
    // A seeded generator; with record set, the bytes of every choice are
    // kept (recorded()) so that they replay the run as a fuzz input.
    explicit Choices(uint64_t seed, bool record = false) : state_(seed), record_(record) {}
    // The bytes of a fuzz input.
    Choices(const uint8_t *data, size_t size) : data_(data), size_(size), from_bytes_(true) {}

    // A value in 0..n-1; 0 when n is 0 or 1 (and nothing is taken).
    uint32_t below(uint32_t n)
    {
        const int width = n <= 1 ? 0 : n <= 256 ? 1 : n <= 65536 ? 2 : 4;
        if (width == 0) return 0;
        uint32_t v = 0;
        if (from_bytes_) {
            for (int i = 0; i < width; ++i) {
                const uint32_t b = pos_ < size_ ? data_[pos_] : 0;
                ++pos_;
                v |= b << (8 * i);
            }
            return v % n;
        }
        v = static_cast<uint32_t>(next64() % n);
        if (record_)
            for (int i = 0; i < width; ++i) recorded_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return v;
    }
    // lo..hi (both included).
    uint32_t between(uint32_t lo, uint32_t hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }
    // True with p percent; a zero choice answers false (below 100).
    bool chance(uint32_t p) { return below(100) + p >= 100; }
    // The index of a weight, in proportion to the weights; a zero choice
    // picks the first.
    uint32_t weighted(std::initializer_list<uint32_t> weights)
    {
        uint32_t total = 0;
        for (uint32_t w : weights) total += w;
        uint32_t v = below(total), i = 0;
        for (uint32_t w : weights) {
            if (v < w) return i;
            v -= w;
            ++i;
        }
        return 0;
    }
    const Bytes &recorded() const { return recorded_; }

private:
    uint64_t next64()
    {
        // splitmix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t state_ = 0;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool from_bytes_ = false;
    bool record_ = false;
    Bytes recorded_;
};

// Record and header bytes: a small generator seeded by one choice, so the
// bytes cost the fuzz input nothing.
class Content {
public:
    explicit Content(uint32_t seed) : s_(0x2545F4914F6CDD1Dull ^ (uint64_t{seed} << 17 | seed)) {}
    uint32_t next()
    {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return static_cast<uint32_t>((s_ * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // len bytes of a style: 0 text, 1 random bytes, 2 runs of few values,
    // 3 zeros, 4 the previous record with a few bytes changed.
    Bytes make(size_t len, uint32_t style, const Bytes &previous)
    {
        static const char *const kWords[] = {"MUELLER ", "SCHMIDT;", "BERLIN  ", "0000", "    ",
                                             "RECORD", "2026-06-13", "\r\n", "A"};
        Bytes r(len);
        switch (style) {
        case 0:
            for (size_t j = 0; j < len;) {
                const char *w = kWords[next() % 9];
                for (const char *p = w; *p != '\0' && j < len; ++p) r[j++] = static_cast<uint8_t>(*p);
                if (j < len && next() % 3 == 0) r[j++] = static_cast<uint8_t>('0' + next() % 10);
            }
            break;
        case 1:
            for (auto &b : r) b = static_cast<uint8_t>(next());
            break;
        case 2:
            for (size_t j = 0; j < len;) {
                const auto v = static_cast<uint8_t>(next() % 4 == 0 ? next() : next() % 3);
                size_t run = 1 + next() % 40;
                while (run-- > 0 && j < len) r[j++] = v;
            }
            break;
        case 3: break;
        default:
            for (size_t j = 0; j < len; ++j)
                r[j] = j < previous.size() ? previous[j] : static_cast<uint8_t>(next());
            for (size_t k = 0; len > 0 && k < 1 + len / 64; ++k) r[next() % len] = static_cast<uint8_t>(next());
            break;
        }
        return r;
    }

private:
    uint64_t s_;
};

// ---------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------

enum Backend { kNative = 0, kFast = 1, kDeflate = 2, kMixed = 3 };

struct Config {
    int32_t mode = ZK_METHOD_CX8; // CompressionMode given to zrkopf
    bool password = false;        // zrkpwd after the write open
    int backend = kNative;        // adc back-end; kMixed: chosen again before every write call
    int32_t charset = ZK_CHARSET_ASCII;
    int32_t recformat = ZK_RECFM_FIX; // physical file: variable, fix or stream
    int32_t fixlen = 1;
    int32_t recsize = 512;
    int32_t maxbuffer = 32768;   // as requested (bytes, or KiB up to 256)
    int32_t maxrecords = 255;
    int32_t headers = ZRK_HEADERS_FILE; // 0 or 1; sections follow from the mode
    int32_t show = ZK_SHOW_ALL;         // of the write open
    uint32_t scale = 200;        // typical record length
    size_t budget = 0;           // record bytes of the run at most

    int32_t method() const { return mode & 0x03; }
    int32_t kind() const { return method() == ZK_METHOD_ADC ? (mode >> 4) & 0x0F : 0; }
    bool store() const { return method() == ZK_METHOD_ADC && (mode & ZK_MODE_STORE_FLAG) != 0; }
    bool sections() const { return kind() != 0 || store() || password; }
    bool needs_password() const { return kind() != 0 || password; }
    bool printable() const { return method() == ZK_METHOD_CX7; }

    std::string describe() const
    {
        static const char *const kBackends[] = {"native", "fast", "deflate", "mixed"};
        static const char *const kFormats[] = {"variable", "fix", "undefined", "stream"};
        char text[400];
        std::snprintf(text, sizeof text,
                      "mode=0x%02X%s%s charset=%s recformat=%s fixlen=%d recsize=%d maxbuffer=%d "
                      "maxrecords=%d headers=%d%s scale=%u budget=%zu",
                      static_cast<unsigned>(mode), password ? " +zrkpwd" : "",
                      method() == ZK_METHOD_ADC && !store() ? (std::string(" backend=") + kBackends[backend]).c_str()
                                                            : "",
                      charset == ZK_CHARSET_ASCII ? "ascii" : "ebcdic",
                      recformat >= 0 && recformat <= 3 ? kFormats[recformat] : "?", fixlen, recsize, maxbuffer,
                      maxrecords, headers, sections() ? " (sections)" : "", scale, budget);
        return text;
    }
};

// How large a run may grow.
struct Limits {
    size_t budget_small = 24 * 1024;  // the usual record bytes of a run
    size_t budget_large = 400 * 1024; // sometimes
    uint32_t members = 4;
    uint32_t records_per_run = 2000;
    bool keep_file = false; // leave the ZARKFILE behind (for a replay)
};

inline Config make_config(Choices &c, const Limits &limits)
{
    Config g;
    switch (c.weighted({14, 11, 11, 8, 4, 4, 4, 6, 5, 6, 5, 3, 3, 4})) {
    case 0: g.mode = ZK_METHOD_CX8; break;
    case 1: g.mode = ZK_METHOD_CX7; break;
    case 2: g.mode = ZK_METHOD_VR8; break;
    case 3: g.mode = ZK_METHOD_ADC; g.backend = kNative; break;
    case 4: g.mode = ZK_METHOD_ADC; g.backend = kFast; break;
    case 5: g.mode = ZK_METHOD_ADC; g.backend = kDeflate; break;
    case 6: g.mode = ZK_METHOD_ADC; g.backend = kMixed; break;
    case 7: g.mode = 0x0B; break;
    case 8: g.mode = 0x13; break;
    case 9: g.mode = 0x1B; break;
    case 10: g.mode = 0x23; break;
    case 11: g.mode = 0x2B; break;
    case 12: g.mode = ZK_METHOD_ADC; g.password = true; break; // kind 1 through zrkpwd
    default: g.mode = 0x0B; g.password = true; break;
    }
    if (g.method() == ZK_METHOD_ADC && !g.store() && g.backend == kNative && (g.mode != ZK_METHOD_ADC || g.password))
        g.backend = static_cast<int>(c.weighted({6, 2, 2, 2}));
    g.charset = c.chance(50) ? ZK_CHARSET_EBCDIC : ZK_CHARSET_ASCII;
    if (g.printable()) g.recformat = c.chance(50) ? ZK_RECFM_STREAM : ZK_RECFM_FIX;
    else g.recformat = c.chance(50) ? ZK_RECFM_VARIABLE : ZK_RECFM_FIX;
    g.fixlen = c.chance(45) ? 0 : 1;

    const uint32_t top = g.printable() ? 4095 : 32760;
    switch (c.weighted({45, 20, 12, 8, 15})) {
    case 0: g.recsize = static_cast<int32_t>(c.between(80, 300)); break;
    case 1: g.recsize = static_cast<int32_t>(c.between(301, 2100)); break;
    case 2: g.recsize = static_cast<int32_t>(c.between(2101, std::min(9000u, top))); break;
    case 3: g.recsize = static_cast<int32_t>(c.between(9001 < top ? 9001 : 2101, top)); break;
    default: {
        const int32_t edges[] = {80, 81, 82, 83, 128, 129, 2048, 2049, 4095, 4096, 32759, 32760};
        g.recsize = std::min(edges[c.below(12)], static_cast<int32_t>(top));
        break;
    }
    }

    if (g.method() != ZK_METHOD_ADC) {
        // Entries weighted to the small ones, values between them, KiB.
        const uint32_t tier = c.weighted({45, 35, 20});
        const uint32_t index = tier == 0 ? c.below(8) : tier == 1 ? c.between(8, 15) : c.between(16, 31);
        const int32_t entry = BUFTAB[index];
        const int32_t before = index == 0 ? 1 : BUFTAB[index - 1] + 1;
        switch (c.weighted({50, 30, 8, 6, 6})) {
        case 0: g.maxbuffer = entry; break;
        case 1: g.maxbuffer = static_cast<int32_t>(c.between(static_cast<uint32_t>(before), static_cast<uint32_t>(entry))); break;
        case 2: g.maxbuffer = static_cast<int32_t>(c.between(1, 256)); break; // KiB
        case 3: g.maxbuffer = 0; break;
        default: g.maxbuffer = ZK_BUFTAB_LARGEST + static_cast<int32_t>(c.between(1, 100000)); break;
        }
    } else {
        g.maxbuffer = static_cast<int32_t>(c.below(70000));
    }

    const uint32_t limit = g.method() == ZK_METHOD_ADC ? ZK_MAX_ADC_RECORDS : ZK_MAX_MATRIX_RECORDS;
    switch (c.weighted({30, 35, 25, 5, 5})) {
    case 0: g.maxrecords = static_cast<int32_t>(c.between(1, 8)); break;
    case 1: g.maxrecords = static_cast<int32_t>(c.between(9, limit)); break;
    case 2: g.maxrecords = static_cast<int32_t>(limit); break;
    case 3: g.maxrecords = 0; break;
    default: g.maxrecords = static_cast<int32_t>(c.between(9, 64)); break;
    }
    g.headers = c.chance(35) ? ZRK_HEADERS_NONE : ZRK_HEADERS_FILE;
    const int32_t shows[] = {ZK_SHOW_ALL, ZK_SHOW_NONE, ZK_SHOW_STATISTICS, ZK_SHOW_ERROR};
    g.show = shows[c.weighted({7, 1, 1, 1})];
    const uint32_t scales[] = {200, 16, 2000, 60000};
    g.scale = scales[c.weighted({40, 20, 25, 15})];
    g.budget = c.chance(12) ? limits.budget_large : limits.budget_small;
    return g;
}

// ---------------------------------------------------------------------
// What was written
// ---------------------------------------------------------------------

struct Header {
    std::string name;
    int32_t organisation = 0;
    int32_t recformat = 0;
    int32_t recsize = 0;
    int32_t blksize = 0;
    uint8_t sysid[2] = {0x12, 0x04};
    Bytes segment; // empty when none
    Bytes user;    // empty when none
};

// The records between two header elements of the file, in file order;
// the first group has no header when records come before any header.
struct Group {
    bool has_header = false;
    Header header;
    std::vector<Bytes> records;
};

// What the file header's fields read back as.
inline int32_t organisation_read_back(int32_t v) { return v >= 0 && v <= 6 ? v : 0; }
inline int32_t recformat_read_back(int32_t v)
{
    switch (v) {
    case 1: case 2: case 3: case 8: case 9: case 16: case 17: case 18: case 24: return v;
    case 11: case 19: return 3;
    default: return 0;
    }
}

// ---------------------------------------------------------------------
// A run
// ---------------------------------------------------------------------

struct Outcome {
    enum Kind { Passed, Refused, Failed } kind = Passed;
    int32_t refusal = 0;       // the code of a refused configuration
    int refused_calls = 0;     // calls refused with a documented code, the run going on
    Config cfg;                // the configuration
    std::string config;        // Config::describe()
    std::string failure;       // what differed, and where
    std::string write_trace;   // the calls made
    std::string read_trace;
    size_t records = 0;        // records written
    size_t bytes = 0;          // record bytes written

    std::string report() const
    {
        std::string out = "configuration: " + config + "\n";
        if (kind == Failed) out += "failure: " + failure + "\n";
        if (kind == Refused) out += "refused: " + failure + "\n";
        out += "write: " + clip(write_trace) + "\nread: " + clip(read_trace) + "\n";
        return out;
    }

private:
    static std::string clip(const std::string &s)
    {
        constexpr size_t kMost = 6000;
        return s.size() <= kMost ? s : s.substr(0, 1500) + " ... " + s.substr(s.size() - (kMost - 1500));
    }
};

namespace detail {

inline std::string hex(int32_t v)
{
    char t[16];
    std::snprintf(t, sizeof t, v >= 0 && v < 1000 ? "%d" : "0x%08X", v);
    return t;
}

// The calls of a run, consecutive puts and gets folded into one entry.
class Trace {
public:
    void call(const std::string &what)
    {
        fold();
        text_ += what;
        text_ += ' ';
    }
    void put(size_t len)
    {
        if (puts_ == 0) lo_ = hi_ = len;
        lo_ = std::min(lo_, len);
        hi_ = std::max(hi_, len);
        ++puts_;
    }
    void get(size_t len, int32_t rc)
    {
        if (rc != 0 && rc != 1) {
            call("get=" + hex(rc));
            return;
        }
        put(len);
        getting_ = true;
    }
    const std::string &text()
    {
        fold();
        return text_;
    }

private:
    void fold()
    {
        if (puts_ == 0) return;
        char t[80];
        std::snprintf(t, sizeof t, "%s x%zu [%zu..%zu] ", getting_ ? "get" : "put", puts_, lo_, hi_);
        text_ += t;
        puts_ = 0;
        getting_ = false;
    }
    std::string text_;
    size_t puts_ = 0, lo_ = 0, hi_ = 0;
    bool getting_ = false;
};

inline const char *kPassword = "round trip password";

inline void set_backend(int which)
{
    unsetenv("ZK_FAST_SUPPORT");
    unsetenv("ZK_ZEDC_SUPPORT");
    if (which == kFast) setenv("ZK_FAST_SUPPORT", "ON", 1);
    if (which == kDeflate) setenv("ZK_ZEDC_SUPPORT", "ON", 1);
}

// Leaves the environment as it was found for the back-ends.
class BackendScope {
public:
    BackendScope()
    {
        if (const char *v = std::getenv("ZK_FAST_SUPPORT")) fast_ = v, had_fast_ = true;
        if (const char *v = std::getenv("ZK_ZEDC_SUPPORT")) zedc_ = v, had_zedc_ = true;
    }
    ~BackendScope()
    {
        unsetenv("ZK_FAST_SUPPORT");
        unsetenv("ZK_ZEDC_SUPPORT");
        if (had_fast_) setenv("ZK_FAST_SUPPORT", fast_.c_str(), 1);
        if (had_zedc_) setenv("ZK_ZEDC_SUPPORT", zedc_.c_str(), 1);
    }
    BackendScope(const BackendScope &) = delete;
    BackendScope &operator=(const BackendScope &) = delete;

private:
    std::string fast_, zedc_;
    bool had_fast_ = false, had_zedc_ = false;
};

// The limits of the header element writers: a segment header of len
// bytes behind a name of n bytes (the 32767 rule: bytes, or printable
// letters with an empty user header's four length letters; asked for at
// once, what one printable piece holds), and a user header behind both.
inline bool segment_fits(const Config &g, size_t n, size_t len)
{
    return g.printable() ? 61 + n + 2 * len + 4 <= 32767 : 32 + n + len <= 32767;
}
inline bool segment_fits_one_piece(const Config &g, size_t n, size_t len)
{
    return !g.printable() || 61 + n + 2 * len <= 4090;
}
inline bool user_fits(const Config &g, size_t n, size_t seg, size_t len)
{
    if (g.printable()) return 61 + n + seg + len <= 32763 && 61 + n + 2 * seg + 4 + 2 * len <= 32767;
    return 32 + n + seg + len <= 32763 && 32 + n + seg + 2 + len + (g.sections() ? 15 : 0) <= 32767;
}

class Run {
public:
    Run(Choices &c, const std::string &path, const Limits &limits) : c_(c), path_(path), limits_(limits) {}

    Outcome go()
    {
        const BackendScope keep_environment;
        g_ = make_config(c_, limits_);
        out_.cfg = g_;
        out_.config = g_.describe();
        if (write() && out_.kind == Outcome::Passed) read();
        if (h_ != nullptr) {
            // A run that stopped early releases its handle without writing.
            int32_t rc = 0;
            zrk_discard(&h_, &rc);
        }
        out_.write_trace = wtrace_.text();
        out_.read_trace = rtrace_.text();
        if (!limits_.keep_file) std::remove(path_.c_str());
        return out_;
    }

private:
    // --- failures ---------------------------------------------------
    bool fail(const std::string &what)
    {
        if (out_.kind != Outcome::Failed) {
            out_.kind = Outcome::Failed;
            out_.failure = what;
        }
        return false;
    }
    bool expect_rc(const char *call, int32_t rc, int32_t want = 0)
    {
        if (rc == want) return true;
        return fail(std::string(call) + " answered " + hex(rc) + ", expected " + hex(want));
    }
    bool refuse(const char *call, int32_t rc)
    {
        out_.kind = Outcome::Refused;
        out_.refusal = rc;
        out_.failure = std::string(call) + " refused the configuration with " + hex(rc);
        return false;
    }

    // --- writing -----------------------------------------------------
    void before_write_call()
    {
        if (g_.method() != ZK_METHOD_ADC) return;
        set_backend(g_.backend == kMixed ? static_cast<int>(c_.below(3)) : g_.backend);
    }

    Group &current_group()
    {
        if (groups_.empty()) groups_.emplace_back();
        return groups_.back();
    }

    bool open_write()
    {
        int32_t rc = -99, more = ZRK_LASTPAR_MORE, openmode = ZK_OPEN_WRITE, show = g_.show;
        zrkopn(&h_, &rc, &more, &openmode, path_.c_str(), &show);
        wtrace_.call("opn=" + hex(rc));
        if (!expect_rc("zrkopn", rc)) return false;
        int32_t namelen = 0, org = 0, recformat = g_.recformat, recsize = g_.recsize, blksize = 0, uio2 = 0, access = 0;
        DelimiterCode delimiter = 0;
        zrkopd(&h_, &rc, &more, &namelen, nullptr, &org, &recformat, &recsize, &delimiter, nullptr, &blksize,
               &uio2, &access);
        wtrace_.call("opd=" + hex(rc));
        if (!expect_rc("zrkopd", rc)) return false;
        int32_t level = 0, charset = g_.charset, mode = g_.mode, maxbuffer = g_.maxbuffer, headers = g_.headers;
        int32_t maxrecords = g_.maxrecords, fixlen = g_.fixlen;
        zrkopf(&h_, &rc, &level, &charset, &mode, &maxbuffer, &headers, &maxrecords, nullptr, &fixlen, " ", " ");
        wtrace_.call("opf=" + hex(rc) + " S=" + std::to_string(maxbuffer));
        // Sections are written into full-length physical records only; a
        // container that refuses cut records says so with 18.
        if (rc == 18 && g_.sections() && g_.fixlen == 0) return refuse("zrkopf", rc);
        if (!expect_rc("zrkopf", rc)) return false;
        // The longest record: S - 7 and below 32765 (matrix), 65536 (adc).
        const auto block_size = static_cast<uint32_t>(maxbuffer);
        max_record_ = g_.method() == ZK_METHOD_ADC ? 65536u : std::min(block_size - 7, 32764u);
        if (g_.needs_password()) {
            const auto len = static_cast<int32_t>(std::strlen(kPassword));
            zrkpwd(&h_, &rc, &len, kPassword);
            wtrace_.call("pwd=" + hex(rc));
            if (rc == 18 && g_.sections() && g_.fixlen == 0) return refuse("zrkpwd", rc);
            if (!expect_rc("zrkpwd", rc)) return false;
        }
        state_ = ZRK_STATE_READY;
        return true;
    }

    size_t record_length()
    {
        switch (c_.weighted({70, 6, 6, 3, 5, 10})) {
        case 0: return c_.below(std::min(g_.scale, max_record_) + 1);
        case 1: return 0;
        case 2: return 1;
        case 3: return max_record_;
        case 4: return c_.between(std::min(g_.scale, max_record_), max_record_);
        default: {
            // Around the physical record's payload, where element ends meet record ends.
            const uint32_t r = static_cast<uint32_t>(g_.recsize);
            const uint32_t near = r > 16 ? r - c_.below(16) : r;
            return std::min(near, max_record_);
        }
        }
    }

    bool put_record()
    {
        size_t len = record_length();
        if (out_.bytes + len > g_.budget) len = c_.below(17);
        const Bytes &previous = current_group().records.empty() ? empty_ : current_group().records.back();
        Bytes rec = content_.make(len, c_.chance(20) ? c_.below(5) : style_, previous);
        before_write_call();
        int32_t rc = -99;
        const auto reclen = static_cast<int32_t>(rec.size());
        zrkput(&h_, &rc, &reclen, rec.data());
        wtrace_.put(rec.size());
        if (rc != 0) {
            wtrace_.call("put(" + std::to_string(rec.size()) + ")=" + hex(rc));
            return expect_rc("zrkput", rc);
        }
        out_.records += 1;
        out_.bytes += rec.size();
        records_since_flush_ += 1;
        current_group().records.push_back(std::move(rec));
        if (state_ != ZRK_STATE_FLUSHED) state_ = ZRK_STATE_RECORD_PUT;
        return true;
    }

    bool check_totals(const char *call, int32_t records, int32_t lo, int32_t hi)
    {
        const double bytes = double(hi) * 2e9 + double(lo);
        if (records == static_cast<int32_t>(out_.records) && bytes == double(out_.bytes)) return true;
        return fail(std::string(call) + " totals " + std::to_string(records) + " records " +
                    std::to_string(static_cast<long long>(bytes)) + " bytes, expected " +
                    std::to_string(out_.records) + " / " + std::to_string(out_.bytes));
    }

    bool flush()
    {
        before_write_call();
        int32_t rc = -99, time = 0, records = 0, lo = 0, hi = 0, prec = 0, plo = 0, phi = 0;
        zrkflu(&h_, &rc, &time, &records, &lo, &hi, &prec, &plo, &phi);
        wtrace_.call("flu=" + hex(rc));
        if (!expect_rc("zrkflu", rc)) return false;
        // An adc flush with no records since the last one writes an empty block.
        if (g_.method() == ZK_METHOD_ADC && records_since_flush_ == 0 && !header_written_) block_first_ = true;
        records_since_flush_ = 0;
        state_ = ZRK_STATE_FLUSHED;
        flushed_in_member_ = true;
        return check_totals("zrkflu", records, lo, hi);
    }

    // Records of the member: puts, with flushes between them where the
    // calling order allows one, and records put after a flush.
    bool put_records()
    {
        uint32_t n = 0;
        switch (c_.weighted({40, 25, 20, 10, 5})) {
        case 0: n = c_.between(1, 12); break;
        case 1: n = c_.between(13, 120); break;
        case 2: n = 0; break;
        case 3: n = c_.between(121, 700); break;
        default: n = c_.between(1, 3); break;
        }
        const uint32_t flush_chance = c_.weighted({6, 2, 2}) == 0 ? 0 : c_.chance(50) ? 2 : 12;
        for (uint32_t i = 0; i < n && out_.records < limits_.records_per_run; ++i) {
            if (!put_record()) return false;
            if (flush_chance != 0 && c_.chance(flush_chance) && may_flush() && !flush()) return false;
        }
        return true;
    }

    bool may_flush() const
    {
        if (g_.sections()) return state_ == ZRK_STATE_USER_HEADER_PUT || state_ == ZRK_STATE_RECORD_PUT;
        if (g_.headers == ZRK_HEADERS_NONE) return state_ != ZRK_STATE_READY;
        return state_ == ZRK_STATE_HEADER_PUT || state_ == ZRK_STATE_USER_HEADER_PUT ||
               state_ == ZRK_STATE_RECORD_PUT;
    }

    Header make_header()
    {
        Header hd;
        Content names(c_.below(65536));
        static const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/";
        const uint32_t n = c_.weighted({60, 10, 30}) == 0 ? c_.between(1, 20) : c_.chance(25) ? 0 : c_.between(21, 255);
        for (uint32_t i = 0; i < n; ++i) hd.name += kNameChars[names.next() % (sizeof kNameChars - 1)];
        hd.organisation = static_cast<int32_t>(c_.below(8));
        const int32_t formats[] = {1, 0, 2, 3, 8, 9, 11, 16, 17, 18, 19, 24, 216};
        hd.recformat = formats[c_.below(13)];
        hd.recsize = static_cast<int32_t>(c_.below(65536)) - (c_.chance(10) ? 70000 : 0);
        hd.blksize = static_cast<int32_t>(c_.below(65536) * (c_.chance(10) ? 40000u : 1u));
        hd.sysid[0] = static_cast<uint8_t>(c_.below(256));
        hd.sysid[1] = static_cast<uint8_t>(c_.below(256));
        return hd;
    }

    // A header length: mostly small; sometimes up to and around the most.
    size_t header_length(size_t most)
    {
        switch (c_.weighted({55, 25, 12, 8})) {
        case 0: return c_.between(1, 40);
        case 1: return c_.between(41, 2100);
        case 2: return c_.below(static_cast<uint32_t>(most) + 1);
        default: return most + c_.below(3) - (most > 0 ? 1 : 0);
        }
    }

    // zrkphd, zrkpsh and zrkpuh of one member; the group begins when its
    // header element will be written.
    bool put_header()
    {
        Header hd = make_header();
        const int32_t defer_phd = c_.chance(50) ? 0 : 1;
        before_write_call();
        int32_t rc = -99;
        const auto namelen = static_cast<int32_t>(hd.name.size());
        zrkphd(&h_, &rc, &namelen, hd.name.c_str(), &hd.organisation, &hd.recformat, &hd.recsize, nullptr, nullptr,
               &hd.blksize, nullptr, hd.sysid, &defer_phd);
        wtrace_.call("phd(" + std::to_string(hd.name.size()) + ",d" + std::to_string(defer_phd) + ")=" + hex(rc));
        if (!expect_rc("zrkphd", rc)) return false;
        state_ = ZRK_STATE_HEADER_PUT;
        flushed_in_member_ = false;
        bool written = defer_phd == 0;

        // zrkpsh: the segment data stays valid until the element is written.
        const bool user_header = g_.sections() || c_.chance(45);
        if (c_.chance(55)) {
            const size_t n = hd.name.size();
            size_t length = 0;
            if (user_header) {
                // As long as an empty user header still fits behind it.
                size_t most = 0;
                while (most < 33000 && user_fits(g_, n, most + 1, 0)) ++most;
                length = std::min(header_length(most), most);
            } else {
                size_t most = (g_.printable() ? 32767 - 61 : 32767 - 32) - n;
                if (g_.printable() && c_.chance(70)) most = (4090 - 61 - n) / 2;
                length = header_length(most);
            }
            segment_ = content_.make(length, c_.below(4), empty_);
            const int32_t defer_psh = c_.chance(50) ? 0 : 1;
            const auto len = static_cast<int32_t>(segment_.size());
            zrkpsh(&h_, &rc, &len, segment_.data(), &defer_psh);
            wtrace_.call("psh(" + std::to_string(segment_.size()) + ",d" + std::to_string(defer_psh) + ")=" + hex(rc));
            const bool accepted = segment_fits(g_, n, segment_.size()) &&
                                  (defer_psh != 0 || segment_fits_one_piece(g_, n, segment_.size()));
            if (rc == 56 && !accepted) {
                out_.refused_calls += 1; // nothing changes
            } else if (rc != 0 || !accepted) {
                return fail("zrkpsh of " + std::to_string(segment_.size()) + " bytes answered " + hex(rc));
            } else {
                hd.segment = segment_;
                if (defer_psh == 0) written = true;
            }
        }
        if (user_header) {
            const size_t n = hd.name.size(), seg = hd.segment.size();
            size_t most = 0;
            while (most < 33000 && user_fits(g_, n, seg, most + 1)) ++most;
            Bytes user = content_.make(c_.chance(15) ? 0 : std::min(header_length(most), most), c_.below(4), empty_);
            const auto len = static_cast<int32_t>(user.size());
            zrkpuh(&h_, &rc, &len, user.data());
            wtrace_.call("puh(" + std::to_string(user.size()) + ")=" + hex(rc));
            if (!expect_rc("zrkpuh", rc)) return false;
            hd.user = std::move(user);
            state_ = ZRK_STATE_USER_HEADER_PUT;
            written = true;
        }
        if (written) {
            header_written_ = true;
            Group grp;
            grp.has_header = true;
            grp.header = std::move(hd);
            groups_.push_back(std::move(grp));
        }
        return true;
    }

    bool write()
    {
        if (!open_write()) return false;
        content_ = Content(c_.below(65536));
        style_ = c_.weighted({30, 25, 20, 5, 20});
        // Members end in trailers when the file has sections: more of them.
        const uint32_t pick = g_.sections() ? c_.weighted({15, 25, 25, 35}) : c_.weighted({40, 25, 20, 15});
        const uint32_t members = 1 + pick % limits_.members;
        if (g_.headers == ZRK_HEADERS_NONE && !g_.sections() && c_.chance(40)) {
            // Records before any header.
            if (!put_records()) return false;
        }
        for (uint32_t m = 0; m < members; ++m) {
            if (state_ != ZRK_STATE_READY && state_ != ZRK_STATE_FLUSHED && !flush()) return false;
            if (g_.headers == ZRK_HEADERS_NONE && !g_.sections() && m > 0 && c_.chance(20)) {
                // A file without a header of its own: its records join the group before.
                if (!put_records()) return false;
                continue;
            }
            if (!put_header()) return false;
            if (!put_records()) return false;
            if (may_flush() && (!flushed_in_member_ || g_.headers == ZRK_HEADERS_NONE) && !flush()) return false;
            if (state_ == ZRK_STATE_FLUSHED && c_.chance(25)) {
                // Records put after the flush belong to this member.
                const uint32_t n = c_.between(1, 6);
                for (uint32_t i = 0; i < n; ++i)
                    if (!put_record()) return false;
                if (g_.headers == ZRK_HEADERS_NONE && !g_.sections() && c_.chance(50) && !flush()) return false;
            }
        }
        if (state_ != ZRK_STATE_FLUSHED && !flush()) return false;
        before_write_call();
        int32_t rc = -99, time = 0, records = 0, lo = 0, hi = 0, prec = 0, plo = 0, phi = 0;
        zrkcls(&h_, &rc, &time, &records, &lo, &hi, &prec, &plo, &phi);
        wtrace_.call("cls=" + hex(rc));
        h_ = nullptr; // the close frees the handle in every case
        if (!expect_rc("zrkcls", rc)) return false;
        if (!check_totals("zrkcls", records, lo, hi)) return false;
        // A group without a header and without records is not in the file.
        if (!groups_.empty() && !groups_.front().has_header && groups_.front().records.empty())
            groups_.erase(groups_.begin());
        // An empty block in front of the first header element: the reader
        // meets that header as the next file (6).
        if (block_first_ && (groups_.empty() || groups_.front().has_header)) groups_.insert(groups_.begin(), Group());
        return true;
    }

    // --- reading -----------------------------------------------------
    std::string where() const
    {
        return "group " + std::to_string(gi_) + " of " + std::to_string(groups_.size()) + ", record " +
               std::to_string(ri_);
    }

    bool check_header(const Group &grp)
    {
        const Header &w = grp.header;
        int32_t rc = -99, org = -1, recformat = -1, recsize = -1, blksize = -1;
        uint8_t sysid[2] = {0, 0};
        const int32_t capacity = c_.chance(30) ? static_cast<int32_t>(w.name.size()) + 1 : 300;
        std::vector<char> name(static_cast<size_t>(capacity));
        int32_t namelen = capacity;
        zrkghd(&h_, &rc, &namelen, name.data(), &org, &recformat, &recsize, nullptr, nullptr, &blksize, nullptr, sysid);
        rtrace_.call("ghd=" + hex(rc));
        if (!expect_rc("zrkghd", rc)) return false;
        const std::string got(name.data(), static_cast<size_t>(std::clamp(namelen, 0, capacity)));
        if (got != w.name || org != organisation_read_back(w.organisation) ||
            recformat != recformat_read_back(w.recformat) || recsize != w.recsize || blksize != w.blksize ||
            sysid[0] != w.sysid[0] || sysid[1] != w.sysid[1])
            return fail("file header differs at " + where() + ": name '" + got + "' (" + std::to_string(got.size()) +
                        ") org " + std::to_string(org) + " recformat " + std::to_string(recformat) + " recsize " +
                        std::to_string(recsize) + " blksize " + std::to_string(blksize));
        Bytes area(70000);
        int32_t len = static_cast<int32_t>(area.size());
        zrkgsh(&h_, &rc, &len, area.data());
        rtrace_.call("gsh=" + hex(rc));
        if (!same_header_bytes("segment", rc, len, area, w.segment)) return false;
        if (c_.chance(60)) {
            len = static_cast<int32_t>(area.size());
            zrkguh(&h_, &rc, &len, area.data());
            rtrace_.call("guh=" + hex(rc));
            if (!same_header_bytes("user", rc, len, area, w.user)) return false;
        }
        return true;
    }

    // A header that is absent (9) reads as empty.
    bool same_header_bytes(const char *what, int32_t rc, int32_t len, const Bytes &area, const Bytes &want)
    {
        if (rc == ZRK_RC_NO_HEADER) len = 0;
        else if (rc != 0) return fail(std::string(what) + " header call answered " + hex(rc) + " at " + where());
        if (len < 0 || static_cast<size_t>(len) > area.size()) return fail(std::string(what) + " header length out of range");
        if (static_cast<size_t>(len) != want.size() || !std::equal(want.begin(), want.end(), area.begin()))
            return fail(std::string(what) + " header differs at " + where() + ": " + std::to_string(len) +
                        " bytes, expected " + std::to_string(want.size()));
        return true;
    }

    bool open_read()
    {
        // Records cut to a short buffer: the bytes delivered are what the
        // reader counts, so a section trailer's byte count then differs
        // from them; such a run reads with the relaxed trailer check.
        cut_rate_ = c_.chance(30) ? 15 : 0;
        const int32_t show = cut_rate_ != 0 && g_.sections() ? ZK_SHOW_ATTRIBUTES : ZK_SHOW_ALL;
        int32_t rc = -99, more = ZRK_LASTPAR_MORE, openmode = ZK_OPEN_READ;
        zrkopn(&h_, &rc, &more, &openmode, path_.c_str(), &show);
        if (!expect_rc("zrkopn (read)", rc)) return false;
        int32_t namelen = 0, org = 0, recformat = g_.recformat, recsize = 0, blksize = 0, uio2 = 0, access = 0;
        DelimiterCode delimiter = 0;
        zrkopd(&h_, &rc, &more, &namelen, nullptr, &org, &recformat, &recsize, &delimiter, nullptr, &blksize, &uio2,
               &access);
        rtrace_.call("opd=" + hex(rc) + " recformat=" + std::to_string(recformat) + " recsize=" + std::to_string(recsize));
        if (!expect_rc("zrkopd (read)", rc)) return false;
        int32_t level = 0, charset = 1, mode = 0, maxbuffer = 0, kind = -1, maxrecords = 0, fixlen = 0;
        zrkopf(&h_, &rc, &level, &charset, &mode, &maxbuffer, &kind, &maxrecords, nullptr, &fixlen, " ", " ");
        rtrace_.call("opf=" + hex(rc) + " kind=" + std::to_string(kind));
        if (!expect_rc("zrkopf (read)", rc)) return false;
        const bool header_first = !groups_.empty() && groups_.front().has_header;
        if ((kind == ZRK_ELEMENT_HEADER) != header_first)
            return fail("the first element is of kind " + std::to_string(kind));
        if (g_.needs_password()) {
            if (header_first && c_.chance(30)) {
                // The key-management order: the user header before the password.
                Bytes area(70000);
                int32_t len = static_cast<int32_t>(area.size());
                zrkguh(&h_, &rc, &len, area.data());
                rtrace_.call("guh=" + hex(rc));
                if (!same_header_bytes("user", rc, len, area, groups_.front().header.user)) return false;
            }
            const auto len = static_cast<int32_t>(std::strlen(kPassword));
            zrkpwd(&h_, &rc, &len, kPassword);
            rtrace_.call("pwd=" + hex(rc));
            if (!expect_rc("zrkpwd (read)", rc)) return false;
        }
        return true;
    }

    // For a failed section trailer check: the member whose trailer failed.
    std::string trailer_member(int32_t code)
    {
        if (code < 351 || code > 359) return "";
        int32_t rc = -99, value = -1;
        const int32_t info = ZRK_INFO_MEMBER;
        zrkinfo(&h_, &rc, &info, &value);
        return rc == 0 ? " (trailer of member " + std::to_string(value) + ")" : "";
    }

    // zrkpos to the next file header; answers false when the reading ends.
    bool skip_member(bool *more)
    {
        int32_t rc = -99;
        const int32_t position = ZRK_POS_NEXT_FILE;
        zrkpos(&h_, &rc, &position);
        rtrace_.call("pos=" + hex(rc) + "@" + std::to_string(gi_) + "." + std::to_string(ri_));
        const size_t next = gi_ + 1;
        if (next >= groups_.size()) {
            *more = false;
            return rc == ZK_RC_EOF || fail("zrkpos at the last file answered " + hex(rc) + trailer_member(rc));
        }
        if (rc != 0) return fail("zrkpos answered " + hex(rc) + " at " + where() + trailer_member(rc));
        gi_ = next;
        ri_ = 0;
        *more = true;
        return check_header(groups_[gi_]);
    }

    bool read()
    {
        if (!open_read()) return false;
        gi_ = 0;
        ri_ = 0;
        skip_rate_ = c_.weighted({70, 30}) == 0 ? 0 : 3;
        size_t delivered = 0;
        bool more = true;
        if (!groups_.empty() && groups_.front().has_header) {
            if (c_.chance(80) && !check_header(groups_.front())) return false;
            if (c_.chance(8) && !skip_member(&more)) return false;
        }
        const size_t guard = out_.records + groups_.size() * 4 + 16;
        for (size_t step = 0; more; ++step) {
            if (step > guard) return fail("the reader does not end at " + where());
            if (skip_rate_ != 0 && c_.chance(skip_rate_)) {
                if (!skip_member(&more)) return false;
                continue;
            }
            const bool in_group = gi_ < groups_.size() && ri_ < groups_[gi_].records.size();
            // The buffer: as long as the record, longer, or shorter.
            const Bytes *want = in_group ? &groups_[gi_].records[ri_] : nullptr;
            int32_t bufsize = 100;
            if (want != nullptr) {
                const auto len = static_cast<int32_t>(want->size());
                switch (c_.weighted({50, 35, cut_rate_})) {
                case 0: bufsize = len; break;
                case 1: bufsize = len + 1 + static_cast<int32_t>(c_.below(100)); break;
                default: bufsize = len > 0 ? static_cast<int32_t>(c_.below(static_cast<uint32_t>(len))) : 0; break;
                }
            }
            Bytes area(static_cast<size_t>(bufsize));
            int32_t rc = -99, reclen = -1;
            zrkget(&h_, &rc, &reclen, area.data(), &bufsize);
            rtrace_.get(static_cast<size_t>(std::max(reclen, 0)), rc);
            if (rc == 0 || rc == ZRK_RC_CUT) {
                if (want == nullptr)
                    return fail("a record of " + std::to_string(reclen) + " bytes after the last of " + where());
                const bool cut = static_cast<int32_t>(want->size()) > bufsize;
                const size_t expect_len = cut ? static_cast<size_t>(bufsize) : want->size();
                if (rc != (cut ? ZRK_RC_CUT : 0) || reclen != static_cast<int32_t>(expect_len) ||
                    !std::equal(want->begin(), want->begin() + static_cast<std::ptrdiff_t>(expect_len), area.begin()))
                    return fail("record differs at " + where() + ": rc " + hex(rc) + ", " + std::to_string(reclen) +
                                " bytes into " + std::to_string(bufsize) + ", expected " + std::to_string(want->size()));
                ++ri_;
                ++delivered;
                continue;
            }
            if (rc == ZRK_RC_NEXT_FILE) {
                if (in_group) return fail("6 before the last record of " + where());
                if (gi_ + 1 >= groups_.size() || !groups_[gi_ + 1].has_header)
                    return fail("6 where no file header follows, at " + where());
                gi_ += 1;
                ri_ = 0;
                if (!check_header(groups_[gi_])) return false;
                if (c_.chance(8) && !skip_member(&more)) return false;
                continue;
            }
            if (rc == ZK_RC_EOF) {
                if (in_group || gi_ + 1 < groups_.size())
                    return fail("end of file at " + where());
                break;
            }
            return fail("zrkget answered " + hex(rc) + " at " + where() + trailer_member(rc));
        }
        int32_t rc = -99, time = 0, records = 0, lo = 0, hi = 0, prec = 0, plo = 0, phi = 0;
        if (more) {
            zrkflu(&h_, &rc, &time, &records, &lo, &hi, &prec, &plo, &phi);
            rtrace_.call("flu=" + hex(rc));
            if (!expect_rc("zrkflu (read)", rc)) return false;
            if (records != static_cast<int32_t>(delivered))
                return fail("zrkflu (read) counts " + std::to_string(records) + " records, delivered " +
                            std::to_string(delivered));
        }
        zrkcls(&h_, &rc, &time, &records, &lo, &hi, &prec, &plo, &phi);
        rtrace_.call("cls=" + hex(rc));
        h_ = nullptr;
        return expect_rc("zrkcls (read)", rc);
    }

    Choices &c_;
    const std::string &path_;
    const Limits &limits_;
    Config g_;
    Outcome out_;
    Trace wtrace_, rtrace_;
    ZrkControl *h_ = nullptr;
    int state_ = ZRK_STATE_ALLOCATED;
    bool flushed_in_member_ = false;
    bool header_written_ = false; // a header element is or will be in the file
    bool block_first_ = false;    // an empty block comes before the first header element
    uint32_t records_since_flush_ = 0;
    uint32_t max_record_ = 0;
    Content content_{0};
    uint32_t style_ = 0;
    Bytes segment_;
    const Bytes empty_;
    std::vector<Group> groups_;
    size_t gi_ = 0, ri_ = 0;
    uint32_t skip_rate_ = 0;
    uint32_t cut_rate_ = 0;
};

} // namespace detail

// One run: the configuration and the calls from the choices, the file at
// path (removed afterwards).
inline Outcome run(Choices &c, const std::string &path, const Limits &limits = Limits())
{
    detail::Run r(c, path, limits);
    return r.go();
}

} // namespace zrkrt

#endif
