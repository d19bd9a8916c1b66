// vexa_out_kms_test: the KMS driver's main with what only tests may use: "script:" items and
// --fault NAME.
#include "driver/kms_program.h"
#include "test_build/fault_switch.h"
#include "test_build/scripted_item.h"

int main(int argc, char** argv) {
    vexa_script_register();
    vexa_fault_switch_install();
    return kms_driver_main(argc, argv);
}
