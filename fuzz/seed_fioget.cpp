// Writes seed files for fuzz_fioget: small files in each framing, made by
// the record file layer's own writers, behind the selector bytes.

#include <random>

#include "fioget_cases.h"
#include "seed_files.h"
#include "tests/common/zarkfile_framing.h"

namespace {

using fiotest::Bytes;

// Five selector bytes: the positions of format, record size, buffer size and delimiter in the
// fiofuzz tables, then the ops byte.
Bytes selector(int32_t format, int32_t recsize, int32_t bufsize, DelimiterCode delim, uint8_t ops = 0)
{
    using namespace fiofuzz;
    return {index_of(kFormats, format), index_of(kRecsizes, recsize), index_of(kBufsizes, bufsize),
            index_of(kDelims, delim), ops};
}

// Numbers the seed files in call order across every seed call in main.
int g_count = 0;

void seed(const std::string &dir, const Bytes &sel, const Bytes &file)
{
    seeds::write(dir, g_count++, sel, file);
}

// Opens a writer on tmp, puts every record, closes, then reads the file back. If the open fails,
// the result is empty and the seed is the selector alone.
Bytes written(const std::string &tmp, int32_t format, int32_t recsize, DelimiterCode delim,
              const std::vector<Bytes> &records)
{
    fiotest::OpenArgs a = fiotest::writer(tmp, format, recsize, delim);
    FioControl *h = nullptr;
    if (a.open(&h) != 0) return {};
    for (const auto &r : records) fiotest::put(&h, r);
    // The file is read only after the close, so it holds everything the layer wrote.
    fiotest::close(&h);
    return fiotest::read_file(tmp);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *folder = seeds::folder(argc, argv);
    if (folder == nullptr) return 1;
    const std::string dir = folder;
    const std::string tmp = dir + "/.tmp";
    std::mt19937 rng(1);
    const Bytes abc = fiotest::bytes("ABC");
    Bytes long_rec(300);
    for (auto &b : long_rec) b = static_cast<uint8_t>(rng());
    // The records are three bytes, empty, 300 random bytes (longer than the record size 80) and
    // one byte.
    const std::vector<Bytes> plain = {abc, {}, long_rec, fiotest::bytes("x")};

    for (int32_t format : {0, 16, 32, 40, 48, 56, 2}) {
        const Bytes file = written(tmp, format, 80, 0, plain);
        // Each file is seeded twice, with a large buffer and with a 5-byte one, giving 14 seeds
        // over the seven formats.
        for (int32_t bufsize : {70000, 5}) seed(dir, selector(format, 80, bufsize, 0), file);
    }
    seed(dir, selector(1, 80, 70000, 0), written(tmp, 1, 80, 0, plain));
    // Positions and updates between the gets.
    {
        using fiofuzz::Op;
        const Bytes fix = written(tmp, 1, 80, 0, plain);
        // The ops byte names a first flag and three operations run between the gets, here get,
        // position, get.
        seed(dir, selector(1, 80, 100, 0, fiofuzz::ops_byte(false, Op::get, Op::position, Op::get)), fix);
        // kOpsLongUpdate is OR-ed into the same byte as the operations.
        seed(dir, selector(1, 80, 100, 0,
                           fiofuzz::ops_byte(true, Op::get, Op::position, Op::update) | fiofuzz::kOpsLongUpdate),
             fix);
        // A 16-byte buffer pairs with an update as the first operation.
        seed(dir, selector(1, 80, 16, 0, fiofuzz::ops_byte(true, Op::update, Op::get, Op::get)), fix);
        seed(dir, selector(0, 80, 512, 0, fiofuzz::ops_byte(true, Op::get, Op::position, Op::update)),
             written(tmp, 0, 80, 0, plain));
    }
    // These seeds use hand-built bytes instead of files from the layer's writers.
    seed(dir, selector(64, 0, 70000, 0), Bytes{0x00, 0x05, 0x41, 0x42, 0x43, 0x00, 0x02});
    seed(dir, selector(72, 0, 3, 0), Bytes{0x00, 0x06, 0x00, 0x00, 0x41, 0x42});
    seed(dir, selector(18, 0, 70000, 0), fiotest::bytes("0010A123450008B1230009E1234000009A12000007E"));
    // Each delimiter code is used both to write the file and in the selector that reads it.
    for (DelimiterCode d : {0x0100000Au, 0x02000D0Au, 0x02000A0Au}) {
        seed(dir, selector(3, 0, 70000, d), written(tmp, 3, 0, d, plain));
    }
    // A 0x00 byte inside a line and two 0x0A bytes in a row, read through a 16-byte buffer.
    seed(dir, selector(3, 0, 16, 0), Bytes{'a', 'b', 0x0A, 'c', 0x00, 'd', 0x0A, 0x0A, 'e'});
    // A few bytes for the DTAUS and ASN.1 readers.
    seed(dir, selector(96, 0, 70000, 0), fiotest::concat({fiotest::bytes("0128A"), Bytes(123, 0x30)}));
    seed(dir, selector(152, 0, 70000, 0), fiotest::concat({fiotest::bytes("A"), Bytes(145, 0x20)}));
    const Bytes ber = {0x30, 0x0A, 0x02, 0x01, 0x05, 0x04, 0x01, 0x41, 0x30, 0x80, 0x00, 0x00};
    // The same bytes go to both formats with record size 7.
    for (int32_t format : {208, 216}) seed(dir, selector(format, 7, 70000, 0), ber);
    seed(dir, selector(224, 0, 70000, 0x0100000A),
         Bytes{0x02, 0x01, 0x05, 0x0A, 0x02, 0x01, 0x06, 0x04, 0x00, 0x0A});
    // A ZARKFILE framing.
    std::vector<Bytes> phys;
    // Five records of 40, 70, 100, 130 and 160 bytes, with the first marked by the third argument.
    for (int i = 0; i < 5; ++i) phys.push_back(fiotest::binary_record(rng, 40 + 30 * i, i == 0));
    fiotest::write_zarkfile(tmp, fiotest::Framing::Fix, 200, phys);
    seed(dir, selector(256, 0, 70000, 0), fiotest::read_file(tmp));
    // Every file above reused tmp, so a single remove at the end clears it.
    std::remove(tmp.c_str());
    return 0;
}
