// zark - run-time choice between portable code and processor instructions.
#pragma once

namespace zk::cpu {

// PCLMULQDQ with SSE4.1 (CRC-32 folding).
bool has_clmul();
// AES-NI with SSSE3 and SSE4.1.
bool has_aes();
// SSSE3 (byte shuffles).
bool has_ssse3();

} // namespace zk::cpu
