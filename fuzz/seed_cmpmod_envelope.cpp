// Seed maker of fuzz_cmpmod_envelope: runs of sealed envelopes of every
// kind and several sizes, readable with the password, without it, and
// with an announced kind, at the repair levels 0, 1 and 2, and once with
// the other cipher announced.
#include <random>
#include <string>

#include "envelope_fuzz_input.h"
#include "seed_files.h"
#include "tests/common/envelope_test_util.h"

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    std::mt19937 rng(4103);
    int index = 0;
    const std::string password = "seed password";
    for (int32_t kind : {0, 1, 2}) {
        for (const auto &sizes : {std::vector<int32_t>{0}, std::vector<int32_t>{3, 70}, std::vector<int32_t>{300, 5, 1000},
                                  std::vector<int32_t>{4100}}) {
            envtest::Side writer(kind, password);
            writer->BlockCounter = static_cast<int64_t>(rng());
            envelope_fuzz::Input in;
            in.kind = kind;
            in.password.assign(password.begin(), password.end());
            for (int32_t d : sizes) {
                const auto block = envtest::random_bytes(rng, static_cast<size_t>(d));
                const auto s = envtest::seal(writer.get(), block, rng() & 0xFFFF, static_cast<uint16_t>(rng() % (d + 1)));
                if (s.rc != 0) return 1;
                in.rest.insert(in.rest.end(), s.env.begin(), s.env.end());
            }
            for (int flags = 0; flags < 13; ++flags) {
                in.keyed = flags & 1;
                in.announced = flags & 2 || flags == 12;
                in.repair = flags == 12 ? 0 : flags >> 2;
                in.other = flags == 12;
                if (!seeds::write(dir, index++, envelope_fuzz::serialise(in))) return 1;
            }
        }
    }
    return 0;
}
