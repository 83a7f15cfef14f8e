// Seed corpus of fuzz_nucdcm_vr8: blocks made by the vr8 encoder.
#include "nucdcm_seed_maker.h"

int main(int argc, char **argv) { return nucfuzz::make_seeds(ZK_METHOD_VR8, argc, argv); }
