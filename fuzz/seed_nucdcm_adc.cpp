// Seed maker of fuzz_nucdcm_adc: blocks written by nuccmp_adc (adc, fast-LZ
// and deflate data sections, raw ones, one-record and 4095-record blocks)
// and blocks whose first length entry asks for the record rebuild (every
// kind, fill and field mode, data raw and adc-coded), into the folder
// argv[1].
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adc_fuzz_input.h"
#include "adc_rebuild_seeds.h"
#include "seed_files.h"
#include "container/zrkmod_buffer.h"
#include "nucmod_adc.h"

using zark::AdcLayout;

namespace {

// The fuzz input of the block that nuccmp_adc makes of these lengths and
// data bytes: record count, envelope prefix, block.
adc_fuzz::Bytes framed(void **slot, const std::vector<int32_t> &lens, const adc_fuzz::Bytes &data)
{
    std::vector<uint8_t> buf(AdcLayout::kBufferBytes, 0);
    std::memcpy(buf.data(), lens.data(), lens.size() * sizeof(int32_t));
    if (!data.empty()) std::memcpy(buf.data() + AdcLayout::kDataOffset, data.data(), data.size());
    uint32_t len = static_cast<uint32_t>(data.size());
    if (nuccmp_adc(slot, reinterpret_cast<int32_t *>(buf.data()), static_cast<int32_t>(lens.size()),
                   buf.data() + AdcLayout::kCompressedOffset, &len) != 0)
        std::exit(1);
    adc_fuzz::Bytes out;
    adc_fuzz::put_record_count(out, static_cast<int32_t>(lens.size()));
    const uint8_t *from = buf.data() + AdcLayout::kEnvelopePrefixOffset;
    out.insert(out.end(), from, from + 26 + len);
    return out;
}

// A block with length entries that nuccmp_adc refuses (a rebuild flag
// word), as another writer may make it: the length section as nuccmp_adc
// writes it (one entry as 4 bytes, more as length planes coded by the bare
// coder), the data section raw or, when code_data, adc-coded.
adc_fuzz::Bytes foreign(void **slot, const std::vector<int32_t> &lens, const adc_fuzz::Bytes &data, bool code_data)
{
    const size_t n = lens.size();
    adc_fuzz::Bytes planes(4 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 4; ++k)
            planes[k * n + i] = static_cast<uint8_t>(static_cast<uint32_t>(lens[i]) >> (24 - 8 * k));
    adc_fuzz::Bytes coded(ZK_ADC_BLOCK_AREA_BYTES);
    unsigned len = 4;
    if (n == 1) {
        std::copy(planes.begin(), planes.end(), coded.begin());
    } else {
        unsigned in = static_cast<unsigned>(planes.size());
        len = static_cast<unsigned>(coded.size());
        zrkadcc(slot, planes.data(), &in, coded.data(), &len);
    }
    coded.resize(len);
    adc_fuzz::Bytes section = data;
    if (code_data && !data.empty()) {
        adc_fuzz::Bytes c(data.size() + 64);
        unsigned in = static_cast<unsigned>(data.size()), clen = static_cast<unsigned>(c.size());
        zrkxadcc(slot, data.data(), &in, c.data(), &clen);
        if (clen < data.size()) section.assign(c.begin(), c.begin() + clen);
    }
    const uint32_t d = static_cast<uint32_t>(data.size());
    adc_fuzz::Bytes prefix(26, 0);
    prefix[5] = static_cast<uint8_t>(d >> 16);
    prefix[6] = static_cast<uint8_t>(d >> 8);
    prefix[7] = static_cast<uint8_t>(d);
    prefix[24] = static_cast<uint8_t>(len >> 8);
    prefix[25] = static_cast<uint8_t>(len);
    adc_fuzz::Bytes out;
    adc_fuzz::put_record_count(out, static_cast<int32_t>(n));
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), coded.begin(), coded.end());
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

// Whether nucdcm_adc takes the seed's block (as the fuzz target lays it out).
bool decodes(void **slot, const adc_fuzz::Bytes &seed)
{
    std::vector<uint8_t> buf(AdcLayout::kBufferBytes, 0);
    std::memcpy(buf.data() + AdcLayout::kEnvelopePrefixOffset, seed.data() + 2, seed.size() - 2);
    const int32_t n = adc_fuzz::record_count(seed.data());
    return nucdcm_adc(slot, buf.data() + AdcLayout::kCompressedOffset,
                      static_cast<int32_t>(seed.size() - adc_fuzz::kBlockHeader),
                      reinterpret_cast<int32_t *>(buf.data()), &n) == 0;
}

adc_fuzz::Bytes block(void **slot, const std::vector<adc_fuzz::Bytes> &recs)
{
    std::vector<int32_t> lens;
    adc_fuzz::Bytes data;
    for (const auto &r : recs) {
        lens.push_back(static_cast<int32_t>(r.size()));
        data.insert(data.end(), r.begin(), r.end());
    }
    return framed(slot, lens, data);
}

std::vector<adc_fuzz::Bytes> records(int kind, size_t count, size_t each, uint32_t seed)
{
    const adc_fuzz::Bytes all = adc_fuzz::sample(kind, count * each, seed);
    std::vector<adc_fuzz::Bytes> recs;
    for (size_t i = 0; i < count; ++i)
        recs.emplace_back(all.begin() + static_cast<ptrdiff_t>(i * each),
                          all.begin() + static_cast<ptrdiff_t>((i + 1) * each));
    return recs;
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    void *slot = nullptr, *store = nullptr;
    if (nucopn_adc(&slot, 0, 1) != 0 || nucopn_adc(&store, ZK_ADC_STORE_FLAG, 1) != 0) return 1;
    int index = 0;
    const char *envs[3][2] = {{nullptr, nullptr}, {nullptr, "ON"}, {"ON", nullptr}};
    for (const auto &e : envs) {
        if (e[0]) setenv("ZK_ZEDC_SUPPORT", e[0], 1);
        else unsetenv("ZK_ZEDC_SUPPORT");
        if (e[1]) setenv("ZK_FAST_SUPPORT", e[1], 1);
        else unsetenv("ZK_FAST_SUPPORT");
        for (int kind = 0; kind < 5; ++kind) {
            seeds::write(dir, index++, block(&slot, records(kind, 1, 3000, kind)));
            seeds::write(dir, index++, block(&slot, records(kind, 40, 80, kind + 10)));
        }
    }
    unsetenv("ZK_ZEDC_SUPPORT");
    unsetenv("ZK_FAST_SUPPORT");
    seeds::write(dir, index++, block(&slot, records(0, 4095, 2, 7)));
    seeds::write(dir, index++, block(&slot, {adc_fuzz::Bytes{}}));
    seeds::write(dir, index++, block(&store, records(1, 10, 50, 3)));

    // Blocks that ask for the rebuild; each packing must restore its records.
    for (const adc_rebuild::Case &c : adc_rebuild::cases()) {
        adc_rebuild::Packed p;
        if (!adc_rebuild::pack(c.flags, c.records, p) || !adc_rebuild::restores(p, c.records)) {
            std::fprintf(stderr, "rebuild packing %08x does not restore its records\n", c.flags);
            return 1;
        }
        for (bool code_data : {false, true}) {
            const adc_fuzz::Bytes seed = foreign(&slot, p.lengths, p.data, code_data);
            if (!decodes(&slot, seed)) {
                std::fprintf(stderr, "rebuild block %08x does not decode\n", c.flags);
                return 1;
            }
            seeds::write(dir, index++, seed);
        }
    }

    nuccls_adc(&slot);
    nuccls_adc(&store);
    return 0;
}
