// Shared by the container seed makers: ZARKFILEs as the container writes
// them, in both encodings and several physical framings.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/common/cmp_test_util.h"

namespace cmpfuzz {

using cmptest::Bytes;

// Writes one container at tmp with the options, running the body with the
// writer, and returns the file's bytes (empty when the open failed).
inline Bytes container(const std::string &tmp, const cmptest::Options &o,
                       const std::function<void(cmptest::Writer &)> &body)
{
    {
        cmptest::Writer w(tmp, o);
        if (w.open_rc != 0 && w.open_rc != 2) return {};
        body(w);
    }
    Bytes b = fiotest::read_file(tmp);
    std::remove(tmp.c_str());
    return b;
}

// Headers and matrix-method blocks: binary fix and variable records,
// printable records in both character sets, several files.
inline std::vector<Bytes> header_containers(const std::string &tmp)
{
    std::mt19937 rng(12);
    std::vector<Bytes> out;
    for (const int32_t mode : {0, 2, 1}) {
        for (const int32_t fixlen : {1, 0}) {
            for (const int32_t charset : {1, 0}) {
                cmptest::Options o;
                o.mode = mode;
                o.fixlen = fixlen;
                o.charset = charset;
                o.recsize = 120 + static_cast<int32_t>(rng() % 200);
                o.framing = cmptest::natural_framing(o);
                out.push_back(container(tmp, o, [&](cmptest::Writer &w) {
                    for (int file = 0; file < 2; ++file) {
                        cmptest::Header h;
                        h.name = "file" + std::to_string(file);
                        w.phd(h, 1);
                        w.psh(cmptest::random_bytes(rng, 5 + rng() % 30), 1);
                        w.puh(cmptest::random_bytes(rng, rng() % 300));
                        for (int b = 0; b < 2; ++b) {
                            w.put(cmptest::segments(rng, {static_cast<int32_t>(1 + rng() % 200), 127}, mode == 1),
                                  static_cast<int32_t>(1 + rng() % 3));
                        }
                        w.flush();
                    }
                }));
            }
        }
    }
    return out;
}

} // namespace cmpfuzz
