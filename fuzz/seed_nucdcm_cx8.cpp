// Seed corpus of fuzz_nucdcm_cx8: blocks made by the cx8 encoder.
#include "nucdcm_seed_maker.h"

int main(int argc, char **argv) { return nucfuzz::make_seeds(ZK_METHOD_CX8, argc, argv); }
