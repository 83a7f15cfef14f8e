// The mode-3 block envelope beside the adc method alone: adc blocks
// compressed and sealed (no security, kind 1, AES), then copied out,
// opened and restored, against compress and copy-and-restore without the
// envelope. The ciphers alone over the same compressed blocks give what
// security may add.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "adc_blocks.h"
#include "container/cmpmod_envelope.h"
#include "container/zrkmod_buffer.h"
#include "nucmod_adc.h"
#include "zbench.h"

namespace {

using zark::AdcLayout;
using zbench::AdcBlock;

// A kind value that selects the method-only path; Side turns it into security kind 0.
constexpr int32_t kMethodOnly = -1;
constexpr char kPassword[] = "bench password";

// A container side keyed for a kind; its key material can be put back to
// the state after keying, so every timed run starts from the same chain.
class Side {
public:
    // calloc gives a zeroed control that points at itself. SecurityKind is the kind clamped at 0,
    // and Encrypted is set only for kind > 0.
    explicit Side(int32_t kind)
    {
        c_ = static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl)));
        if (c_ == nullptr) throw std::runtime_error("no memory");
        c_->Self = c_;
        c_->SecurityKind = std::max(kind, 0);
        c_->Encrypted = kind > 0;
        const auto *pw = reinterpret_cast<const uint8_t *>(kPassword);
        const auto len = static_cast<int32_t>(sizeof kPassword - 1);
        // For kind 1, the password table lives in table_, which this Side owns. The control holds
        // a raw pointer into it, which stays valid as long as the Side lives.
        if (kind == ZK_SECURITY_KIND1) {
            table_.assign(ZK_PASSWORD_TABLE_BYTES, 0);
            zrkpwdi(nullptr, pw, &len, table_.data());
            c_->PasswordTable = table_.data();
        } else if (kind == ZK_SECURITY_AES) {
            faesi(c_, pw, len);
            faesm(c_, 1);
        }
        // start_ takes the key area as it is right after keying, for every kind.
        start_ = c_->AesKeyArea;
    }
    // Both the live key area and the saved one are wiped before the control is freed.
    ~Side()
    {
        zk_wipe(&c_->AesKeyArea, sizeof c_->AesKeyArea);
        zk_wipe(&start_, sizeof start_);
        std::free(c_);
    }
    // Copying is barred so that the control and its table have exactly one owner.
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;
    // Putting back the key area and zeroing BlockCounter and ChainValue lets each timed pass of
    // the writer or the reader start from the same chain state.
    void restart()
    {
        c_->AesKeyArea = start_;
        c_->BlockCounter = 0;
        c_->ChainValue = 0;
    }
    CmpControl *get() { return c_; }

private:
    CmpControl *c_ = nullptr;
    AesKeyArea start_{};
    std::vector<uint8_t> table_;
};

// Seconds for the best write and read passes; 0 means not yet measured.
struct Times {
    double write = 0, read = 0;
};

// One pass over all blocks with an envelope of the kind, or (kMethodOnly)
// the method alone. Each block has write and read buffers of its own.
Times measure(const std::vector<AdcBlock> &blocks, int32_t kind, size_t &stored_total,
              std::vector<int32_t> *sizes = nullptr)
{
    void *slot = nullptr;
    if (nucopn_adc(&slot, 0, 1) != 0) throw std::runtime_error("nucopn_adc");
    // For each block, w holds the lengths, data and compressed area, and r receives the copy and
    // the restore. d is the method's compressed size, and stored is the byte count from the prefix
    // offset that read_all copies.
    struct Buffers {
        std::vector<uint8_t> w, r;
        int32_t stored = 0, d = 0;
    };
    std::vector<Buffers> bufs(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        bufs[i].w.assign(AdcLayout::kBufferBytes, 0);
        bufs[i].r.assign(AdcLayout::kBufferBytes, 0);
        std::memcpy(bufs[i].w.data(), blocks[i].lengths.data(), blocks[i].lengths.size() * 4);
        std::memcpy(bufs[i].w.data() + AdcLayout::kDataOffset, blocks[i].data.data(), blocks[i].data.size());
    }
    // Writer and reader keep separate chains, and each pass restarts only its own side.
    Side writer(kind), reader(kind);
    // byte1 depends on the kind and is passed to both check_envelope_length and open_envelope when
    // reading.
    const uint8_t byte1 = kind == ZK_SECURITY_AES ? 0x70 : kind == ZK_SECURITY_KIND1 ? 0x30 : 0x20;

    auto write_all = [&] {
        writer.restart();
        for (size_t i = 0; i < blocks.size(); ++i) {
            Buffers &b = bufs[i];
            uint8_t *area = b.w.data() + AdcLayout::kCompressedOffset;
            auto len = static_cast<uint32_t>(blocks[i].data.size());
            if (nuccmp_adc(&slot, reinterpret_cast<int32_t *>(b.w.data()),
                           static_cast<int32_t>(blocks[i].lengths.size()), area, &len) != 0)
                throw std::runtime_error("nuccmp_adc");
            b.d = static_cast<int32_t>(len);
            // stored starts as the prefix plus the compressed bytes. seal_envelope gets its
            // address and can change it; in method-only runs it stays at prefix + d.
            b.stored = static_cast<int32_t>(AdcLayout::kEnvelopePrefixBytes) + b.d;
            if (kind != kMethodOnly && zark::cmp::seal_envelope(writer.get(), area, b.d, &b.stored) != 0)
                throw std::runtime_error("seal_envelope");
        }
    };
    auto read_all = [&] {
        reader.restart();
        for (size_t i = 0; i < blocks.size(); ++i) {
            Buffers &b = bufs[i];
            const size_t from = AdcLayout::kEnvelopePrefixOffset;
            // The copy into r is inside the timed pass and covers what the write left from the
            // prefix offset onward.
            std::memcpy(b.r.data() + from, b.w.data() + from, static_cast<size_t>(b.stored));
            uint8_t *area = b.r.data() + AdcLayout::kCompressedOffset;
            int32_t d = b.d;
            if (kind != kMethodOnly) {
                // The length is read big-endian from the four bytes starting 26 before the area;
                // for example, bytes 00 00 01 2C give 300.
                const auto len = static_cast<int32_t>(uint32_t(area[-26]) << 24 | uint32_t(area[-25]) << 16 |
                                                      uint32_t(area[-24]) << 8 | area[-23]);
                // open_envelope runs only if check_envelope_length returns 0. open_envelope sets
                // d, which the restore then uses instead of the size from the write.
                if (zark::cmp::check_envelope_length(len, byte1) != 0 ||
                    zark::cmp::open_envelope(reader.get(), area, len, byte1, std::max(kind, 0), &d) != 0)
                    throw std::runtime_error("open_envelope");
            }
            const auto n = static_cast<int32_t>(blocks[i].lengths.size());
            if (nucdcm_adc(&slot, area, d, reinterpret_cast<int32_t *>(b.r.data()), &n) != 0)
                throw std::runtime_error("nucdcm_adc");
        }
    };
    Times t;
    t.write = zbench::time_runs(write_all);
    write_all(); // the envelopes the reader's chain expects
    t.read = zbench::time_runs(read_all);
    // The check runs after timing, on what the last read pass left, and compares only the data
    // sections.
    stored_total = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (std::memcmp(bufs[i].r.data() + AdcLayout::kDataOffset, blocks[i].data.data(), blocks[i].data.size()) != 0)
            throw std::runtime_error("block did not read back");
        stored_total += static_cast<size_t>(bufs[i].stored);
        // The compressed sizes are collected only when the caller passes sizes.
        if (sizes != nullptr) sizes->push_back(bufs[i].d);
    }
    nuccls_adc(&slot);
    return t;
}

// The cipher alone, writer and reader direction, over compressed blocks
// of the sizes the method gave (contents do not change the cost).
Times cipher_only(const std::vector<int32_t> &sizes, int32_t kind)
{
    Side side(kind);
    std::vector<std::vector<uint8_t>> envs;
    // Each envelope is d + 68 bytes filled with 0x5A, for example 1068 bytes for a compressed size
    // of 1000.
    for (int32_t d : sizes) envs.emplace_back(static_cast<size_t>(d + 26 + 42), 0x5A);
    auto run = [&](int32_t dir) {
        for (size_t i = 0; i < envs.size(); ++i) {
            uint8_t *p = envs[i].data();
            const int32_t d = sizes[i];
            if (kind == ZK_SECURITY_AES) {
                // Bytes 24 and 25 are cleared before every AES call.
                p[24] = p[25] = 0;
                int32_t rc = 0;
                faess(side.get(), dir, &rc, p, d, p + 26 + d + 11, p + 26 + d + 16);
            } else {
                // For kind 1, the cipher covers d + 4 bytes starting at offset 18 and uses the
                // control's SectionArea as its check field.
                const int32_t n = d + 4;
                int32_t rc = 0;
                // dir 1 is the writer direction (zrkpwdv), and 0 is the reader direction
                // (zrkpwde).
                if (dir) zrkpwdv(p + 18, &n, side.get()->PasswordTable, side.get()->SectionArea);
                else zrkpwde(p + 18, &n, side.get()->PasswordTable, side.get()->SectionArea, &rc);
            }
        }
    };
    Times t;
    t.write = zbench::time_runs([&] { run(1); });
    t.read = zbench::time_runs([&] { run(0); });
    return t;
}

zbench::Measure to_measure(size_t in, size_t out, const Times &t)
{
    zbench::Measure m;
    // With no output bytes, the ratio is 0 rather than a division by zero.
    m.ratio = out ? double(in) / double(out) : 0;
    m.comp_mbs = double(in) / 1e6 / t.write;
    m.decomp_mbs = double(in) / 1e6 / t.read;
    return m;
}

void best(Times &into, const Times &t)
{
    // A time of 0 marks an unfilled entry; after that, the smaller time wins.
    into.write = into.write == 0 ? t.write : std::min(into.write, t.write);
    into.read = into.read == 0 ? t.read : std::min(into.read, t.read);
}

void run()
{
    const int32_t variants[] = {kMethodOnly, ZK_SECURITY_NONE, ZK_SECURITY_KIND1, ZK_SECURITY_AES};
    const char *names[] = {"adc alone", "adc + envelope", "adc + envelope kind 1", "adc + envelope AES"};
    for (const auto &ds : zbench::datasets()) {
        const auto blocks = zbench::pack_adc_blocks(ds);
        size_t in = 0;
        for (const auto &b : blocks) in += b.data.size();
        // cipher is indexed directly by the kind value. out[v] takes the stored total from the
        // latest run of variant v.
        Times t[4], cipher[3];
        size_t out[4] = {};
        std::vector<int32_t> sizes;
        // Best of three, the variants taken in turn so that all see the
        // same load on a shared machine.
        for (int round = 0; round < 3; ++round) {
            for (size_t v = 0; v < 4; ++v)
                best(t[v], measure(blocks, variants[v], out[v], sizes.empty() && v == 0 ? &sizes : nullptr));
            for (int32_t kind : {ZK_SECURITY_KIND1, ZK_SECURITY_AES}) best(cipher[kind], cipher_only(sizes, kind));
        }
        for (size_t v = 0; v < 4; ++v) zbench::row("envelope", ds.name, names[v], to_measure(in, out[v], t[v]));

        char line[256];
        // Each cost is relative to the method alone: 0.105 s against 0.100 s gives +5.0%, and the
        // goal is met only if both write and read stay at or below 10%.
        const double w0 = t[1].write / t[0].write - 1, r0 = t[1].read / t[0].read - 1;
        std::snprintf(line, sizeof line, "goal envelope cost <= 10%% of the method: write %+.1f%%, read %+.1f%%: %s",
                      100 * w0, 100 * r0, (w0 <= 0.10 && r0 <= 0.10) ? "met" : "NOT met");
        zbench::note(line);
        for (int32_t kind : {ZK_SECURITY_KIND1, ZK_SECURITY_AES}) {
            const Times &e = t[kind + 1];
            // The time security adds over the plain envelope is compared with the cipher alone,
            // with 10% slack. For example, 0.030 s extra against a cipher time of 0.028 s passes,
            // since 0.028 × 1.10 = 0.0308.
            const double extra_w = e.write - t[1].write, extra_r = e.read - t[1].read;
            const bool ok = extra_w <= cipher[kind].write * 1.10 && extra_r <= cipher[kind].read * 1.10;
            std::snprintf(line, sizeof line,
                          "goal %s on top of the envelope <= the cipher alone: write %.2f vs %.2f ms, read %.2f vs %.2f ms: %s",
                          kind == 1 ? "kind 1" : "AES", 1e3 * extra_w, 1e3 * cipher[kind].write, 1e3 * extra_r,
                          1e3 * cipher[kind].read, ok ? "met" : "NOT met");
            zbench::note(line);
        }
    }
}

// Registered under "envelope" during static initialization.
const zbench::Registrar reg("envelope", 45, run);

} // namespace
