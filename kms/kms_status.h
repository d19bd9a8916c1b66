// How an attempt to open or give back a KMS display ended, for the caller's retry policy.
#pragma once

namespace kms {

enum class KmsStatus {
    ok,
    busy,       // another program holds DRM master: hold off and try again
    not_found,  // no card, connector or mode matches the settings (the message lists what exists)
    failed,     // the device refused or failed a call
};

}  // namespace kms
