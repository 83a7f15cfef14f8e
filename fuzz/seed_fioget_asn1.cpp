// Seed maker for fuzz_fioget_asn1: random BER trees as asn1 files, and as
// asn1_blk and asn1_stream files written by the layer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fiomod.h"
#include "tests/common/ber_trees.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes written(const std::string &tmp, int32_t format, const std::vector<Bytes> &recs, int32_t blksize,
              uint8_t pad, uint8_t delim)
{
    FioControl *h = nullptr;
    int32_t rc = 0, openmode = 1, parm2 = 0, namelen = 0, org = 0, recformat = format, recsize = 0,
            access = 0, attrlen = 0;
    PadSpec pad_spec{pad, 1};
    DelimiterCode d = zk_delimiter1(delim);
    uint8_t sysid[2];
    std::string name = tmp;
    fiopen(&h, &rc, &openmode, nullptr, &parm2, &pad_spec, "", &namelen, name.data(), &org, &recformat, &recsize,
           &d, nullptr, &blksize, nullptr, &access, &attrlen, nullptr, sysid);
    if (rc != 0) return {};
    for (Bytes r : recs) {
        int32_t len = static_cast<int32_t>(r.size());
        fioput(&h, &rc, &len, r.data());
    }
    fiocls(&h, &rc);
    std::ifstream in(tmp, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(tmp.c_str());
    return out;
}

void seed(const std::string &dir, int n, int format_index, int recsize, int bufsize, int blksize, uint8_t pad,
          uint8_t delim, const Bytes &file)
{
    const int rs = recsize + 16, bs = blksize + 8;
    Bytes out{static_cast<uint8_t>(format_index),
              static_cast<uint8_t>(rs >> 8),
              static_cast<uint8_t>(rs),
              static_cast<uint8_t>(bufsize >> 8),
              static_cast<uint8_t>(bufsize),
              static_cast<uint8_t>(bs >> 8),
              static_cast<uint8_t>(bs),
              pad,
              delim};
    out.insert(out.end(), file.begin(), file.end());
    std::ofstream(dir + "/seed" + std::to_string(n), std::ios::binary)
        .write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 1;
    const std::string dir = argv[1];
    const std::string tmp = dir + "/.tmp_asn1";
    std::mt19937 rng(42);
    int n = 0;
    for (int rep = 0; rep < 8; ++rep) {
        ber_test::TreeOptions opt{.indefinite = rep % 2 == 0, .max_primitive = 120, .avoid_first = 0x0A};
        std::vector<Bytes> elems;
        Bytes plain;
        for (int k = 1 + static_cast<int>(rng() % 5); k > 0; --k) {
            elems.push_back(ber_test::random_element(rng, opt));
            ber_test::append(plain, elems.back());
        }
        const int recsize = 40 + static_cast<int>(rng() % 200);
        seed(dir, n++, 0, recsize, 4096, 0, 0, 0, plain);
        const int blksize = 256 + static_cast<int>(rng() % 256);
        const uint8_t pad = opt.indefinite ? 0xFF : 0x00;
        seed(dir, n++, 1, 0, 4096, blksize, pad, 0, written(tmp, 216, elems, blksize, pad, 0));
        seed(dir, n++, 2, 0, 4096, 0, 0, 0x0A, written(tmp, 224, elems, 0, 0, 0x0A));
    }
    return 0;
}
