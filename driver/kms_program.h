// vexa_out_kms's run: the driver's with the KMS output, --virtual-kms and the CRTC's restore.
#pragma once

int kms_driver_main(int argc, char** argv);
