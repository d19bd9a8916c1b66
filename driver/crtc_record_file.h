// The KMS output's CRTC record beside the taken record in the metadata directory: written while
// the display is ours, so that --restore can put it back after a death that ran no code.
#pragma once

#include <string>

#include "kms/crtc_record.h"

// "<metadir>/taken-crtc"
std::string crtc_record_path(const std::string& metadir);
// 0 once written whole (a temporary file renamed into place).
int write_crtc_record(const std::string& path, const kms::CrtcRecord& record);
// 0 when the file holds a record of this build; -1 when absent or not one.
int read_crtc_record(const std::string& path, kms::CrtcRecord* record);
