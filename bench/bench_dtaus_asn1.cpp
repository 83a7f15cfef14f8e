// DTAUS and ASN.1 formats: write (fioput) and read (fioget) speed through a
// file in the temporary directory. DTAUS: a payment file of A, 4000 C
// records with 0 to 15 extension parts and E, written disk to tape and
// read back tape to disk, and read and written unchanged. ASN.1: random
// BER trees (about 4 MB) read as asn1 with a record size of 1024 and
// written as asn1_blk, and as asn1_stream. The "ratio" column is record
// bytes / file bytes.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_fio_file.h"
#include "fiomod.h"
#include "tests/common/ber_trees.h"
#include "tests/common/dtaus_records.h"
#include "zbench.h"

namespace {

using Bytes = std::vector<uint8_t>;

using zbench_fio::file_size;
using zbench_fio::open_file;

struct Case {
    const char *data;
    const char *method;
    int32_t write_format, read_format;
    int32_t recsize, blksize;
    DelimiterCode delim;
    const std::vector<Bytes> *records;
};

void measure(const std::string &path, const Case &c)
{
    size_t bytes = 0;
    for (const auto &r : *c.records) bytes += r.size();
    std::vector<uint8_t> buf(70000);
    auto write_all = [&] {
        FioControl *h = open_file(path, 1, c.write_format, 0, c.blksize, c.delim);
        int32_t rc = 0;
        Bytes rec;
        for (const auto &r : *c.records) {
            rec = r;
            int32_t len = static_cast<int32_t>(rec.size());
            fioput(&h, &rc, &len, rec.data());
        }
        fiocls(&h, &rc);
    };
    auto read_all = [&] {
        FioControl *h = open_file(path, 0, c.read_format, c.recsize, c.blksize, c.delim);
        int32_t rc = 0, reclen = 0, size = static_cast<int32_t>(buf.size());
        do {
            fioget(&h, &rc, &reclen, buf.data(), &size);
        } while (rc == 0 || rc == 1);
        fiocls(&h, &rc);
    };
    const double tw = zbench::time_runs(write_all);
    const long fb = file_size(path);
    const double tr = zbench::time_runs(read_all);
    const double mb = static_cast<double>(bytes) / 1e6;
    zbench::Measure m;
    m.ratio = fb > 0 ? static_cast<double>(bytes) / static_cast<double>(fb) : 0;
    m.comp_mbs = mb / tw;
    m.decomp_mbs = mb / tr;
    zbench::row("dtaus/asn1", c.data, c.method, m);
}

void run()
{
    const std::string path = zbench_fio::scratch_path("zbench_dtaus_");
    std::mt19937 rng(1);
    const int payments = zbench::quick() ? 400 : 4000;
    const std::vector<Bytes> disk = dtaus_test::disk_file(rng, payments);

    std::vector<Bytes> elems;
    size_t total = 0;
    const size_t want = zbench::quick() ? 400000 : 4000000;
    ber_test::TreeOptions opt{.indefinite = true, .max_primitive = 400, .avoid_first = 0x0A};
    while (total < want) {
        elems.push_back(ber_test::random_element(rng, opt));
        total += elems.back().size();
    }
    std::vector<Bytes> small;  // elements that fit the asn1_blk block
    for (const auto &e : elems)
        if (e.size() <= 4096) small.push_back(e);

    const Case cases[] = {
        {"payments", "dtaus_d put/get", 96, 96, 0, 0, 0, &disk},
        {"payments", "dtaus_dt put/td get", 128, 192, 0, 0, 0, &disk},
        {"payments", "dtaus_d_ae put/ea1 get", 104, 120, 0, 0, 0, &disk},
        {"ber trees", "asn1 put/get rs 1024", 208, 208, 1024, 0, 0, &elems},
        {"ber trees", "asn1_blk 4096 put/get", 216, 216, 0, 4096, 0, &small},
        {"ber trees", "asn1_stream put/get", 224, 224, 0, 0, zk_delimiter1(0x0A), &elems},
    };
    for (const auto &c : cases) measure(path, c);
    std::remove(path.c_str());
    zbench::note("dtaus/asn1: comp = fioput to a file, decomp = fioget from it (MB/s of record bytes put)");
}

const zbench::Registrar reg("dtaus/asn1", 41, run);

}  // namespace
