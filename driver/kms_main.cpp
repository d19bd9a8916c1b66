// vexa_out_kms: the shipped driver on a DRM/KMS display.
#include "driver/kms_program.h"

int main(int argc, char** argv) { return kms_driver_main(argc, argv); }
