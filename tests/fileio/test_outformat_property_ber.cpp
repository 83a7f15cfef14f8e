// The ASN.1 output formats (asn1, asn1_blk with the pad 00 and with
// another pad, asn1_stream with its default delimiter and with a given
// one), written from random records of many sources: text lines, binary
// records, BER elements as the asn1 reader cuts and opens them (nested
// definite and indefinite lengths, long-form lengths, high tag numbers,
// elements over several blocks), the same records changed, and groups of
// whole elements. Every record is either refused at the put, or the file
// reads back in the same format as the records put, with a clean end; a
// close that refuses the file leaves one that does not read back so. BER
// as its reader delivers it is never refused where it can be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ber_trees.h"
#include "fio_test_util.h"
#include "fileio/fiomod_asn1_core.h"

namespace {

using ber_test::Bytes;

constexpr int32_t kAsn1 = 208, kBlk = 216, kStream = 224;

struct Config {
    const char *name;
    int32_t format;
    int pad = -1;    // asn1_blk: the pad character (-1: a random one)
    bool delimiter;  // asn1_stream: a delimiter given (else the default 00)
};

const Config kConfigs[] = {
    {"asn1", kAsn1, -1, false},
    {"asn1_blk pad 00", kBlk, 0x00, false},
    {"asn1_blk pad FF", kBlk, 0xFF, false},
    {"asn1_blk other pad", kBlk, -1, false},
    {"asn1_stream", kStream, -1, false},
    {"asn1_stream delimiter", kStream, -1, true},
};

// The format's settings for one run.
struct Setting {
    int32_t format;
    int32_t blksize = 0;
    uint8_t pad = 0;
    uint8_t delim = 0;  // the byte the reader takes
    bool given = false;
};

// The identifier and length octets at the start of a well-formed element.
size_t header_octets(const Bytes &e)
{
    size_t i = 1;
    if ((e[0] & 0x1F) == 0x1F)
        while (e[i++] & 0x80) {
        }
    const uint8_t len0 = e[i++];
    return len0 > 0x80 ? i + (len0 & 0x7F) : i;
}

Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Elements for a file: random trees, with contents that end in the pad
// sometimes, long forms with leading zero octets, and now and then the
// two bytes 00 00 between elements (an element of two bytes to the readers).
std::vector<Bytes> random_elements(std::mt19937 &rng, const Setting &s, size_t count, bool zeros_between)
{
    std::vector<Bytes> elems;
    while (elems.size() < count) {
        if (zeros_between && rng() % 9 == 0) {
            elems.push_back({0x00, 0x00});
            continue;
        }
        ber_test::TreeOptions opt{.indefinite = rng() % 2 == 0, .max_depth = 1 + static_cast<int>(rng() % 4),
                                  .max_primitive = rng() % 4 == 0 ? 1500 : 120};
        if (s.format == kStream) opt.avoid_first = s.delim;
        Bytes e = ber_test::random_element(rng, opt);
        if (rng() % 5 == 0 && (e[0] & 0x20) == 0) {
            // Contents that end in pad characters (00 for the others).
            const size_t contents = e.size() - header_octets(e);
            for (size_t k = std::min<size_t>(contents, 1 + rng() % 4); k > 0; --k) e[e.size() - k] = s.pad;
        }
        if (rng() % 7 == 0 && e[1] < 0x80 && (e[0] & 0x1F) != 0x1F) {
            // The same element with a long-form length of leading zeros.
            Bytes longer{e[0], 0x83, 0x00, 0x00, e[1]};
            longer.insert(longer.end(), e.begin() + 2, e.end());
            e = longer;
        }
        elems.push_back(e);
    }
    return elems;
}

// The records the asn1 reader gives of a file with record size rs.
std::vector<Bytes> read_as_asn1(const Bytes &file, int32_t rs)
{
    const std::string path = fiotest::scratch("src");
    fiotest::write_file(path, file);
    fiotest::OpenArgs a = fiotest::reader(path, kAsn1, rs);
    FioControl *h = nullptr;
    std::vector<Bytes> recs;
    if (a.open(&h) != 0) return {};
    for (const fiotest::Got &g : fiotest::get_all(&h, rs)) {
        if (g.rc == 0) recs.push_back(g.data);
        else if (g.rc != 2) recs.clear();
    }
    fiotest::close(&h);
    std::remove(path.c_str());
    return recs;
}

// Records changed as an exit might change them.
std::vector<Bytes> changed(std::mt19937 &rng, std::vector<Bytes> recs)
{
    if (recs.empty()) return recs;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
        const size_t i = rng() % recs.size();
        Bytes &r = recs[i];
        switch (rng() % 7) {
        case 0:
            if (!r.empty()) r[rng() % r.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
        case 1:
            if (!r.empty()) r.erase(r.begin() + static_cast<long>(rng() % r.size()));
            break;
        case 2:
            r.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng()));
            break;
        case 3:
            if (i + 1 < recs.size()) {
                ber_test::append(r, recs[i + 1]);
                recs.erase(recs.begin() + static_cast<long>(i) + 1);
            }
            break;
        case 4:
            if (r.size() > 1) {
                const auto at = static_cast<long>(1 + rng() % (r.size() - 1));
                Bytes tail(r.begin() + at, r.end());
                r.resize(static_cast<size_t>(at));
                recs.insert(recs.begin() + static_cast<long>(i) + 1, tail);
            }
            break;
        case 5:
            recs.insert(recs.begin() + static_cast<long>(i), Bytes{});
            break;
        default:
            std::swap(r, recs[rng() % recs.size()]);
            break;
        }
    }
    return recs;
}

enum class Source { kText, kBinary, kBerAsRead, kBerChanged, kElementGroups };
const Source kSources[] = {Source::kText, Source::kBinary, Source::kBerAsRead, Source::kBerChanged,
                           Source::kElementGroups};

struct Sample {
    std::vector<Bytes> records;
    bool writable = false;  // nothing of it may be refused
};

Sample make_sample(std::mt19937 &rng, Source source, const Setting &s)
{
    Sample out;
    switch (source) {
    case Source::kText:
        for (int n = 1 + static_cast<int>(rng() % 20); n > 0; --n) {
            Bytes line(rng() % 60);
            for (auto &c : line) c = static_cast<uint8_t>(' ' + rng() % 95);
            out.records.push_back(line);
        }
        return out;
    case Source::kBinary:
        for (int n = 1 + static_cast<int>(rng() % 20); n > 0; --n) out.records.push_back(random_bytes(rng, rng() % 300));
        return out;
    case Source::kElementGroups: {
        // Whole elements, one to three a record (for asn1_stream).
        const std::vector<Bytes> elems = random_elements(rng, s, 1 + rng() % 16, false);
        for (size_t i = 0; i < elems.size();) {
            Bytes g;
            for (size_t k = 1 + rng() % 3; k > 0 && i < elems.size(); --k) ber_test::append(g, elems[i++]);
            out.records.push_back(g);
        }
        out.writable = s.format == kStream;
        return out;
    }
    default:
        break;
    }
    // BER as the asn1 reader delivers it, with a record size from the size
    // of a header to more than every element.
    const bool zeros = rng() % 3 == 0;
    const std::vector<Bytes> elems = random_elements(rng, s, 1 + rng() % 12, zeros);
    Bytes file;
    size_t largest = 0;
    bool pad_element = false;
    for (const Bytes &e : elems) {
        ber_test::append(file, e);
        largest = std::max(largest, e.size());
        pad_element = pad_element || std::all_of(e.begin(), e.end(), [&](uint8_t b) { return b == s.pad; });
    }
    const int32_t rs = rng() % 4 == 0 ? 4000 : 8 + static_cast<int32_t>(rng() % 500);
    out.records = read_as_asn1(file, rs);
    if (out.records.empty()) return out;
    if (source == Source::kBerChanged) {
        out.records = changed(rng, out.records);
        return out;
    }
    // The asn1 reader's records always write as asn1; as asn1_blk when
    // every element fits a block and none is made of pad characters.
    out.writable = s.format == kAsn1 || (s.format == kBlk && largest <= static_cast<size_t>(s.blksize) &&
                                         !pad_element);
    return out;
}

struct Written {
    std::vector<Bytes> accepted;
    std::vector<int32_t> refusals;
    bool walk_closed = false;  // before the close: nothing open or owed
    int32_t close_rc = 0;
    Bytes file;
};

fiotest::OpenArgs open_args(const std::string &path, const Setting &s, bool writing, int32_t recsize)
{
    fiotest::OpenArgs a = writing ? fiotest::writer(path, s.format) : fiotest::reader(path, s.format, recsize);
    if (s.format == kBlk) {
        a.blksize = s.blksize;
        a.pad = {s.pad, 1};
    }
    if (s.format == kStream && (s.given || !writing)) a.delim = s.given ? zk_delimiter1(s.delim) : 0;
    return a;
}

// Puts every record; a refused one is left out and the next put.
Written write_all(const Setting &s, const std::vector<Bytes> &recs)
{
    const std::string path = fiotest::scratch("out");
    fiotest::OpenArgs a = open_args(path, s, true, 0);
    FioControl *h = nullptr;
    Written w;
    EXPECT_EQ(a.open(&h), 0);
    if (h == nullptr) return w;
    for (const Bytes &r : recs) {
        const int32_t rc = fiotest::put(&h, r);
        if (rc == 0)
            w.accepted.push_back(r);
        else
            w.refusals.push_back(rc);
    }
    w.walk_closed = zark::fio::asn1::walk_closed(h->asn1_walk) == 0;
    w.close_rc = fiotest::close(&h);
    w.file = fiotest::read_file(path);
    std::remove(path.c_str());
    return w;
}

struct ReadBack {
    std::vector<Bytes> records;
    bool clean = false;  // ended with 2 and closed with 0
};

// Reads with a buffer of bufsize bytes; asn1 and asn1_blk with that record
// size, asn1_stream with none given.
ReadBack read_back(const Setting &s, const Bytes &file, int32_t bufsize)
{
    const std::string path = fiotest::scratch("back");
    fiotest::write_file(path, file);
    fiotest::OpenArgs a = open_args(path, s, false, s.format == kStream ? 0 : bufsize);
    FioControl *h = nullptr;
    ReadBack r;
    if (a.open(&h) != 0) return r;
    const std::vector<fiotest::Got> gets = fiotest::get_all(&h, bufsize);
    for (const fiotest::Got &g : gets)
        if (g.rc == 0) r.records.push_back(g.data);
    const bool ended = !gets.empty() && gets.back().rc == 2 &&
                       std::all_of(gets.begin(), gets.end() - 1, [](const fiotest::Got &g) { return g.rc == 0; });
    r.clean = fiotest::close(&h) == 0 && ended;
    std::remove(path.c_str());
    return r;
}

int runs()
{
    const char *env = std::getenv("ZARK_BER_PROPERTY_RUNS");
    return env != nullptr ? std::max(1, std::atoi(env)) : 80;
}

}  // namespace

TEST(OutformatPropertyBer, EveryRecordIsRefusedOrReadBackTheSame)
{
    const char *seed_env = std::getenv("ZARK_BER_PROPERTY_SEED");
    const uint32_t first = seed_env != nullptr ? static_cast<uint32_t>(std::strtoul(seed_env, nullptr, 10)) : 1;
    for (uint32_t seed = first; seed < first + static_cast<uint32_t>(runs()); ++seed) {
        for (const Config &c : kConfigs) {
            for (const Source source : kSources) {
                std::mt19937 rng(seed * 131 + static_cast<uint32_t>(source));
                Setting s{.format = c.format};
                if (c.format == kBlk) {
                    s.blksize = 40 + static_cast<int32_t>(rng() % 700);
                    s.pad = static_cast<uint8_t>(c.pad >= 0 ? c.pad : 1 + rng() % 0xFE);
                }
                if (c.format == kStream && c.delimiter) {
                    s.given = true;
                    s.delim = static_cast<uint8_t>(rng() % 3 == 0 ? 0x0A : rng());
                }
                const Sample sample = make_sample(rng, source, s);
                SCOPED_TRACE(std::string(c.name) + ", source " + std::to_string(static_cast<int>(source)) +
                             ", seed " + std::to_string(seed) + ", block " + std::to_string(s.blksize) +
                             ", pad " + std::to_string(s.pad) + ", delimiter " + std::to_string(s.delim));
                const Written w = write_all(s, sample.records);
                for (const int32_t rc : w.refusals) {
                    ASSERT_TRUE(rc == 50 || (rc == 35 && c.format == kBlk)) << rc;
                }
                if (sample.writable) {
                    ASSERT_TRUE(w.refusals.empty() && w.close_rc == 0) << w.refusals.size();
                }
                ASSERT_TRUE(w.close_rc == 0 || (w.close_rc == 50 && c.format != kStream)) << w.close_rc;

                // Read back with the record size of the longest record put.
                int32_t longest = 1;
                for (const Bytes &r : w.accepted) longest = std::max(longest, static_cast<int32_t>(r.size()));
                const ReadBack back = read_back(s, w.file, longest);
                if (w.close_rc == 0) {
                    ASSERT_TRUE(back.clean);
                    ASSERT_EQ(back.records, w.accepted);
                } else {
                    // Refused at the close: what was written does not read back.
                    ASSERT_FALSE(back.clean && back.records == w.accepted);
                }
                if (c.format == kAsn1 && sample.writable) {
                    // The asn1 reader's records written as asn1: the file as it was.
                    Bytes joined;
                    for (const Bytes &r : sample.records) ber_test::append(joined, r);
                    ASSERT_EQ(w.file, joined);
                }
                if (c.format == kStream && w.close_rc == 0) {
                    // The records read back and written again: the same file.
                    ASSERT_EQ(write_all(s, back.records).file, w.file);
                }
            }
        }
    }
}

// ---- one rule for the reader and the writer ----------------------------------------------
//
// BER-like byte strings (elements with a few of their bytes changed, taken
// out or put in, where tags and lengths lie) read in each ASN.1 format: a
// record the reader delivers is one its writer takes, after the same
// records before it, and a file the reader reads to its clean end is
// written back so that it reads back as the same records (asn1: the same
// bytes). So a record the writer refuses is one the reader refused. The
// asn1_blk writer places records in blocks as they come and may find no
// place for one that another layout held (35, the utility's 212), or for
// records of pad characters at its end (50 at the close); its walk takes
// every record all the same.

namespace {

// Bytes that tell a BER reader most: tags, the forms of a length.
const uint8_t kTelling[] = {0x00, 0x01, 0x02, 0x04, 0x1F, 0x20, 0x30, 0x3F, 0x7F, 0x80, 0x81, 0x82, 0x84, 0xA0, 0xFF};

Bytes ber_like(std::mt19937 &rng, const Setting &s)
{
    Bytes file;
    ber_test::TreeOptions opt{.indefinite = rng() % 2 == 0, .max_depth = 1 + static_cast<int>(rng() % 5),
                              .max_primitive = rng() % 3 == 0 ? 200 : 12};
    if (s.format == kStream) opt.avoid_first = s.delim;
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) {
        ber_test::append(file, rng() % 10 == 0 ? Bytes{0x00, 0x00} : ber_test::random_element(rng, opt));
        if (s.format == kStream && rng() % 2 == 0) file.push_back(s.delim);
    }
    if (s.format == kStream && file.back() != s.delim) file.push_back(s.delim);
    if (s.format == kBlk) {
        // One element a block, padded (a block holds what fits).
        Bytes blocks;
        for (size_t at = 0; at < file.size(); at += static_cast<size_t>(s.blksize)) {
            const size_t n = std::min(file.size() - at, static_cast<size_t>(s.blksize));
            blocks.insert(blocks.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + n));
            blocks.resize(blocks.size() + static_cast<size_t>(s.blksize) - n, s.pad);
        }
        file = blocks;
    }
    // A block file keeps its size; any other loses or gains bytes too.
    for (int n = static_cast<int>(rng() % 4); n > 0 && !file.empty(); --n) {
        const size_t at = rng() % file.size();
        const uint8_t b = rng() % 2 == 0 ? kTelling[rng() % std::size(kTelling)] : static_cast<uint8_t>(rng());
        switch (s.format == kBlk ? 0 : rng() % 3) {
        case 0: file[at] = b; break;
        case 1: file.erase(file.begin() + static_cast<long>(at)); break;
        default: file.insert(file.begin() + static_cast<long>(at), b); break;
        }
    }
    return file;
}

}  // namespace

TEST(OutformatPropertyBer, TheReaderDeliversOnlyWhatItsWriterTakesBack)
{
    const char *seed_env = std::getenv("ZARK_BER_PROPERTY_SEED");
    const uint32_t first = seed_env != nullptr ? static_cast<uint32_t>(std::strtoul(seed_env, nullptr, 10)) : 1;
    for (const Config &c : kConfigs) {
        int refused = 0, clean = 0;
        for (uint32_t seed = first; seed < first + 10 * static_cast<uint32_t>(runs()); ++seed) {
            std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(c.format) + static_cast<uint32_t>(c.pad));
            Setting s{.format = c.format};
            if (c.format == kBlk) {
                s.blksize = 40 + static_cast<int32_t>(rng() % 400);
                s.pad = static_cast<uint8_t>(c.pad >= 0 ? c.pad : 1 + rng() % 0xFE);
            }
            if (c.format == kStream && c.delimiter) {
                s.given = true;
                s.delim = static_cast<uint8_t>(rng() % 3 == 0 ? 0x0A : rng());
            }
            const Bytes file = ber_like(rng, s);
            const int32_t rs = rng() % 4 == 0 ? 4000 : 4 + static_cast<int32_t>(rng() % 120);
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", record size " +
                         std::to_string(rs) + ", block " + std::to_string(s.blksize) + ", pad " +
                         std::to_string(s.pad) + ", delimiter " + std::to_string(s.delim) + ", file " +
                         testing::PrintToString(file));

            // The reader's records (asn1_stream: with a buffer of rs bytes).
            const ReadBack read = read_back(s, file, rs);
            const Written w = write_all(s, read.records);
            if (!w.refusals.empty()) {
                // asn1_blk: no place in a block.
                ASSERT_TRUE(w.refusals.front() == 35 && c.format == kBlk)
                    << "refused " << w.refusals.front() << ", records " << testing::PrintToString(read.records);
                continue;
            }
            if (!read.clean) {
                ++refused;
                continue;
            }
            ++clean;
            ASSERT_TRUE(w.walk_closed);
            if (w.close_rc == 50 && c.format == kBlk) continue;  // pad records at its end
            ASSERT_EQ(w.close_rc, 0);
            int32_t longest = 1;
            for (const Bytes &r : read.records) longest = std::max(longest, static_cast<int32_t>(r.size()));
            const ReadBack back = read_back(s, w.file, longest);
            ASSERT_TRUE(back.clean);
            ASSERT_EQ(back.records, read.records);
            if (c.format == kAsn1) {
                ASSERT_EQ(w.file, file);
            }
        }
        // Both ways occur.
        EXPECT_GT(refused, 0) << c.name;
        EXPECT_GT(clean, 0) << c.name;
    }
}
