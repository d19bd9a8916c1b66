// DRM master: the right to set modes and flip pages, which one program holds at a time.
#pragma once

#include <string>

#include "kms/kms_status.h"

namespace kms {

// Takes DRM master on the open card. ok; busy (with the reason) when another program holds it;
// failed otherwise.
KmsStatus take_master(int fd, const std::string& device, std::string* error);

}  // namespace kms
