// Seed corpus of fuzz_nucdcm_cx7: blocks made by the cx7 encoder.
#include "nucdcm_seed_maker.h"

int main(int argc, char **argv) { return nucfuzz::make_seeds(ZK_METHOD_CX7, argc, argv); }
