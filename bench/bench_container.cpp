// The container beside the adc method alone: the same adc blocks
// compressed and written through cmpput into a ZARKFILE of full-length
// physical records (block envelope, record framing and checksums, the
// file), then read back through cmp_gethdr/cmpget and restored; without
// security, with kind 1 and with AES.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "adc_blocks.h"
#include "cmpmod.h"
#include "container/zrkmod_buffer.h"
#include "fiomod.h"
#include "nucmod_adc.h"
#include "zbench.h"

namespace {

using zark::AdcLayout;
using zbench::AdcBlock;

// A kind value that selects the path timing the method without any container. The kind > 0 tests
// treat it like no security.
constexpr int32_t kMethodOnly = -1;
// The record size handed to fiopen when writing, and then on to cmpopn.
constexpr int32_t kRecordSize = 32760;
constexpr char kPassword[] = "bench password";

// Owns one method slot for a measure call. The destructor closes it even when a step throws, and
// copying is barred so the slot is closed only once.
struct AdcHandle {
    void *slot = nullptr;
    AdcHandle()
    {
        if (nucopn_adc(&slot, 0, 1) != 0) throw std::runtime_error("nucopn_adc");
    }
    ~AdcHandle() { nuccls_adc(&slot); }
    AdcHandle(const AdcHandle &) = delete;
    AdcHandle &operator=(const AdcHandle &) = delete;
};

// Opens path through fiopen for writing (openmode 1) or reading (0). Every other setting is zero
// or empty except format, which differs between the two modes. recsize is passed by pointer, and
// the callers pass the same variable on to cmpopn.
FioControl *open_file(const std::string &path, int32_t openmode, int32_t *recsize)
{
    FioControl *f = nullptr;
    int32_t rc = 0, uio2 = 0, namelen = 0, org = 0, format = openmode == 1 ? 256 + 1 : 256, blk = 0,
            access = 0, attrlen = 0;
    PadSpec pad{0, 0};
    DelimiterCode delim = 0;
    uint8_t sysid[2];
    // fiopen gets a writable, NUL-terminated name, so the path is copied into a buffer of its own.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    fiopen(&f, &rc, &openmode, nullptr, &uio2, &pad, "", &namelen, name.data(), &org, &format, recsize, &delim,
           nullptr, &blk, nullptr, &access, &attrlen, nullptr, sysid);
    if (rc != 0) throw std::runtime_error("fiopen");
    return f;
}

// The container is closed before the file it was opened over. A failing cmpcls throws before
// fiocls is reached.
void close_all(CmpControl **c, FioControl **f)
{
    int32_t rc = 0, t = 0, pr = 0, lo = 0, hi = 0;
    cmpcls(c, &rc, &t, &pr, &lo, &hi);
    if (rc != 0) throw std::runtime_error("cmpcls");
    fiocls(f, &rc);
}

void set_password(CmpControl **c)
{
    int32_t rc = 0;
    // The terminating NUL is left out: the 15-byte array gives a length of 14.
    const auto len = static_cast<int32_t>(sizeof kPassword - 1);
    cmppwd(c, &rc, &len, reinterpret_cast<const uint8_t *>(kPassword));
    if (rc != 0) throw std::runtime_error("cmppwd");
}

// Seconds for one write and one read pass, and the number of bytes the pass produced.
struct Run {
    double write = 0, read = 0;
    double file_bytes = 0;
};

// One variant over all blocks: the method alone (kMethodOnly) or the
// method and the container with a SecurityKind.
Run measure(const std::vector<AdcBlock> &blocks, int32_t kind, const std::string &path)
{
    AdcHandle adc;
    std::vector<std::vector<uint8_t>> bufs(blocks.size());
    // d holds each block's compressed size from its latest compress call.
    std::vector<int32_t> d(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        bufs[i].assign(AdcLayout::kBufferBytes, 0);
        std::memcpy(bufs[i].data(), blocks[i].lengths.data(), blocks[i].lengths.size() * 4);
        std::memcpy(bufs[i].data() + AdcLayout::kDataOffset, blocks[i].data.data(), blocks[i].data.size());
    }
    // A single read buffer serves every block, so each restore overwrites the one before. The
    // restored contents are not compared in this file.
    std::vector<uint8_t> rbuf(AdcLayout::kBufferBytes, 0);
    auto compress = [&](size_t i) {
        auto len = static_cast<uint32_t>(blocks[i].data.size());
        if (nuccmp_adc(&adc.slot, reinterpret_cast<int32_t *>(bufs[i].data()),
                       static_cast<int32_t>(blocks[i].lengths.size()),
                       bufs[i].data() + AdcLayout::kCompressedOffset, &len) != 0)
            throw std::runtime_error("nuccmp_adc");
        d[i] = static_cast<int32_t>(len);
    };
    // n is taken by value because nucdcm_adc gets its address.
    auto restore = [&](const uint8_t *area, int32_t len, int32_t n) {
        if (nucdcm_adc(&adc.slot, area, len, reinterpret_cast<int32_t *>(rbuf.data()), &n) != 0)
            throw std::runtime_error("nucdcm_adc");
    };

    Run r;
    // The method alone: compression and restore over the in-memory buffers, with no file involved.
    if (kind == kMethodOnly) {
        r.write = zbench::time_runs([&] {
            for (size_t i = 0; i < blocks.size(); ++i) compress(i);
        });
        r.read = zbench::time_runs([&] {
            for (size_t i = 0; i < blocks.size(); ++i) {
                // A copy of the block into the reader's buffer, as reading it
                // from a file gives at least.
                std::memcpy(rbuf.data() + AdcLayout::kEnvelopePrefixOffset,
                            bufs[i].data() + AdcLayout::kEnvelopePrefixOffset, 26 + static_cast<size_t>(d[i]));
                restore(rbuf.data() + AdcLayout::kCompressedOffset, d[i],
                        static_cast<int32_t>(blocks[i].lengths.size()));
            }
        });
        // Counts the same span that is copied per block above: 26 bytes plus the compressed size.
        for (int32_t x : d) r.file_bytes += 26 + x;
        return r;
    }

    // The mode passed to cmpopn grows with the kind; kind 0 gives 3.
    const int32_t mode = 3 + 16 * kind;
    auto write_file = [&] {
        int32_t recsize = kRecordSize;
        FioControl *f = open_file(path, 1, &recsize);
        CmpControl *c = nullptr;
        // hd is 2 for the secured kinds and 1 otherwise. Because compression happens inside
        // write_file, the write time covers the method and the container together.
        int32_t rc = 0, level = 0, cs = 1, mb = 0, m = mode, hd = kind > 0 ? 2 : 1, fix = 1, show = 1;
        const int32_t write = 1;
        cmpopn(&c, &rc, &write, &level, &cs, &mb, &m, &hd, &fix, &recsize, &f, &show, nullptr, " ",
               " ", path.c_str());
        // A return code of 2 from cmpopn is accepted as well as 0.
        if (rc != 0 && rc != 2) throw std::runtime_error("cmpopn");
        // The password is set after cmpopn and before any header or block is written; read_file
        // follows the same order.
        if (kind > 0) set_password(&c);
        const int32_t zero = 0, defer = 1, namelen = 5;
        const uint8_t sysid[2] = {0x12, 0x04};
        cmpphd(&c, &rc, &namelen, "bench", &zero, &zero, &zero, nullptr, nullptr, &zero, nullptr, sysid, &defer);
        cmppuh(&c, &rc, &zero, nullptr);
        for (size_t i = 0; i < blocks.size(); ++i) {
            compress(i);
            const auto n = static_cast<int32_t>(blocks[i].lengths.size());
            // cmpput gets the compressed area, its size from compress and the block's record
            // count.
            cmpput(&c, &rc, &d[i], bufs[i].data() + AdcLayout::kCompressedOffset, &zero, &n, &zero, nullptr,
                   nullptr);
            if (rc != 0) throw std::runtime_error("cmpput");
        }
        int32_t t = 0, pr = 0, lo = 0, hi = 0;
        // cmpflu runs before close_all, and its return code is not checked.
        cmpflu(&c, &rc, &t, &pr, &lo, &hi);
        close_all(&c, &f);
    };
    auto read_file = [&] {
        int32_t recsize = 0;
        FioControl *f = open_file(path, 0, &recsize);
        CmpControl *c = nullptr;
        int32_t rc = 0, level = 0, cs = 0, mb = 0, m = 0, kd = 0, fix = 1, show = 2;
        const int32_t read = 0;
        cmpopn(&c, &rc, &read, &level, &cs, &mb, &m, &kd, &fix, &recsize, &f, &show, nullptr, " ",
               " ", path.c_str());
        if (rc != 0 && rc != 2) throw std::runtime_error("cmpopn read");
        if (kind > 0) set_password(&c);
        size_t got = 0;
        // Reads headers until cmp_gethdr returns 2. A return of 7 is let through, and a header
        // whose kd is not 0 is skipped without calling cmpget.
        for (;;) {
            int32_t bs = 0, enc = 0;
            cmp_gethdr(&c, &rc, &kd, &m, &cs, &level, &bs, &enc);
            if (rc == 2) break;
            if (rc != 0 && rc != 7) throw std::runtime_error("cmp_gethdr");
            if (kd != 0) continue;
            int32_t len = 0, ro = 0, n = 0, bm = 0;
            uint8_t map[1];
            // cmpget supplies the compressed length and the record count, and restore uses these
            // rather than the values recorded at write time.
            cmpget(&c, &rc, &len, rbuf.data() + AdcLayout::kCompressedOffset, &ro, &n, &bm, map);
            if (rc != 0) throw std::runtime_error("cmpget");
            restore(rbuf.data() + AdcLayout::kCompressedOffset, len, n);
            ++got;
        }
        // Only the number of blocks read back is checked, not their contents.
        if (got != blocks.size()) throw std::runtime_error("blocks lost");
        close_all(&c, &f);
    };
    r.write = zbench::time_runs(write_file);
    // One more untimed write leaves a complete file for read_file and for the size measurement
    // below.
    write_file();
    r.read = zbench::time_runs(read_file);
    // If the file cannot be opened, file_bytes stays 0.
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp != nullptr) {
        std::fseek(fp, 0, SEEK_END);
        r.file_bytes = static_cast<double>(std::ftell(fp));
        std::fclose(fp);
    }
    return r;
}

// A time of 0 marks a Run not yet filled; after that, the smaller time wins. file_bytes comes from
// the latest run.
void best(Run &into, const Run &r)
{
    into.write = into.write == 0 ? r.write : std::min(into.write, r.write);
    into.read = into.read == 0 ? r.read : std::min(into.read, r.read);
    into.file_bytes = r.file_bytes;
}

void run()
{
    // mkstemp creates a unique file. Its descriptor is closed at once because every pass reopens
    // the path by name through fiopen.
    char tmpl[] = "/tmp/zbench_container_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    const std::string path = tmpl;
    // variants and names are paired by index, and t below follows the same order.
    const int32_t variants[] = {kMethodOnly, ZK_SECURITY_NONE, ZK_SECURITY_KIND1, ZK_SECURITY_AES};
    const char *names[] = {"adc alone", "adc + container", "adc + container kind 1", "adc + container AES"};
    for (const auto &ds : zbench::datasets()) {
        const auto blocks = zbench::pack_adc_blocks(ds);
        double in = 0;
        for (const auto &b : blocks) in += static_cast<double>(b.data.size());
        Run t[4];
        for (int round = 0; round < 3; ++round)
            for (size_t v = 0; v < 4; ++v) best(t[v], measure(blocks, variants[v], path));
        for (size_t v = 0; v < 4; ++v) {
            zbench::Measure m;
            m.ratio = in / t[v].file_bytes;
            m.comp_mbs = in / 1e6 / t[v].write;
            m.decomp_mbs = in / 1e6 / t[v].read;
            zbench::row("container", ds.name, names[v], m);
        }
        char line[200];
        // The container's overhead over the method alone, as a fraction of the method's time: a
        // write of 0.22 s against 0.20 s gives +10.0%.
        const double w = t[1].write / t[0].write - 1, rd = t[1].read / t[0].read - 1;
        std::snprintf(line, sizeof line,
                      "container (envelope, records, file) over the method alone: write %+.1f%%, read %+.1f%%", 100 * w,
                      100 * rd);
        zbench::note(line);
    }
    // The temporary file is removed once, after all data sets have been measured.
    std::remove(path.c_str());
}

// Registered under "container" during static initialization.
const zbench::Registrar reg("container", 46, run);

} // namespace
