// Which DRM card the output uses: a path, pci:BUSID, or the first with a connected connector.
#pragma once

#include <string>

#include "kms/kms_status.h"

namespace kms {

struct OpenCard {
    int fd = -1;
    std::string path;  // "/dev/dri/card0"
};

// Opens the card `device` names ("" for the first with a connected connector). ok with *card
// open; otherwise a status and a one-line reason that lists the cards there are.
KmsStatus open_chosen_card(const std::string& device, OpenCard* card, std::string* error);

// --virtual-kms SPEC: an emulated card for tests and demonstrations. 0, or -1 with the reason.
int add_virtual_card(const char* spec, std::string* error);

}  // namespace kms
