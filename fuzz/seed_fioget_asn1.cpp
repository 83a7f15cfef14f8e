// Seed maker for fuzz_fioget_asn1: random BER trees as asn1 files, as
// asn1_blk and asn1_stream files written by the layer, and as records put
// in each format (write mode).
#include <random>
#include <string>
#include <vector>

#include "fiomod.h"
#include "fuzz/fio_fuzz_file.h"
#include "fuzz/seed_files.h"
#include "tests/common/ber_trees.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes written(const std::string &tmp, int32_t format, const std::vector<Bytes> &recs, int32_t blksize,
              uint8_t pad, uint8_t delim)
{
    fiofuzz::Open o;
    o.recformat = format;
    o.blksize = blksize;
    o.pad = {pad, 1};
    o.delim = zk_delimiter1(delim);
    return fiofuzz::written(o, tmp, recs);
}

// Records as write-mode input: [len hi, len lo, bytes] each.
Bytes as_puts(const std::vector<Bytes> &recs)
{
    Bytes puts;
    for (const Bytes &r : recs) {
        puts.push_back(static_cast<uint8_t>(r.size() >> 8));
        puts.push_back(static_cast<uint8_t>(r.size()));
        ber_test::append(puts, r);
    }
    return puts;
}

// The records the asn1 reader gives of a file with record size rs.
std::vector<Bytes> asn1_records(const std::string &tmp, const Bytes &file, int32_t rs)
{
    fiotest::write_file(tmp, file);
    fiofuzz::Open o;
    o.recformat = 208;
    o.recsize = rs;
    FioControl *h = nullptr;
    std::vector<Bytes> recs;
    if (o.open(&h, tmp) == 0) {
        for (const fiotest::Got &g : fiotest::get_all(&h, rs))
            if (g.rc == 0) recs.push_back(g.data);
        int32_t rc = 0;
        fiocls(&h, &rc);
    }
    std::remove(tmp.c_str());
    return recs;
}

void seed(const std::string &dir, int n, int format_index, int recsize, int bufsize, int blksize, uint8_t pad,
          uint8_t delim, const Bytes &file)
{
    const int rs = recsize + 16, bs = blksize + 8;
    const Bytes selector{static_cast<uint8_t>(format_index),
                         static_cast<uint8_t>(rs >> 8),
                         static_cast<uint8_t>(rs),
                         static_cast<uint8_t>(bufsize >> 8),
                         static_cast<uint8_t>(bufsize),
                         static_cast<uint8_t>(bs >> 8),
                         static_cast<uint8_t>(bs),
                         pad,
                         delim};
    seeds::write(dir, "seed" + std::to_string(n), selector, file);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *folder = seeds::folder(argc, argv);
    if (folder == nullptr) return 1;
    const std::string dir = folder;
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
        if (opt.indefinite) {
            // Indefinite lengths in blocks padded with 00 (their
            // end-of-contents octets where the pad begins).
            seed(dir, n++, 1, 0, 4096, blksize, 0x00, 0, written(tmp, 216, elems, blksize, 0x00, 0));
        }
        // Write mode: the records the asn1 reader gives (elements, header
        // octets of the ones it opens, pieces of the ones it cuts,
        // end-of-contents octets), put as asn1 and as asn1_blk with the
        // pad 00 and another, in blocks smaller than some elements; whole
        // elements, one or more a record, put as asn1_stream.
        const std::vector<Bytes> recs = asn1_records(tmp, plain, recsize);
        seed(dir, n++, 0x80, 0, 4096, 0, 0, 0, as_puts(recs));
        seed(dir, n++, 0x81, 0, 4096, blksize / 2, 0x00, 0, as_puts(recs));
        seed(dir, n++, 0x81, 0, 4096, blksize, 0xFF, 0, as_puts(recs));
        std::vector<Bytes> groups;
        for (size_t i = 0; i < elems.size(); i += 2) {
            Bytes g = elems[i];
            if (i + 1 < elems.size()) ber_test::append(g, elems[i + 1]);
            groups.push_back(g);
        }
        seed(dir, n++, 0x82, 0, 4096, 0, 0, 0x0A, as_puts(groups));
    }
    return 0;
}
