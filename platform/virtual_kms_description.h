// The SPEC of an emulated DRM/KMS card (--virtual-kms): comma-separated items, in any order.
//   conn=NAME[:STATUS][:MODE[+MODE...]]   a connector (one or more, in the order given)
//       STATUS   connected (default), disconnected or unknown
//       MODE     WxH[@R] (R in Hz, default 60), then any of
//                  *  the preferred mode (default: the connector's first)
//                  !  lit: at start a CRTC shows this mode on the connector (one per connector),
//                     scanning out a framebuffer of the console's with a test pattern
//   formats=FORMAT[+FORMAT...]   what framebuffers may be added in: xrgb8888, rgb565 (default both)
//   pci=BUSID                    the bus id the card reports, as DDDD:BB:DD.F (default: not on PCI)
//   held                         another program holds DRM master
//   fail=CALL[@AFTER][:ERRNO]    CALL fails with errno number ERRNO (default per call) after the
//                                first AFTER calls of it succeed (default 0); repeatable. CALL is
//                                one of the names virtual_kms.h lists (open, master, dumb, map,
//                                addfb, flip, setcrtc, ...)
//   log=PATH                     append every call on the card to PATH as it happens (PATH cannot
//                                hold a comma); see virtual_kms.h for the lines
// Example: "conn=HDMI-A-1:1920x1080@60!+1280x720@50*,conn=DP-1:disconnected,formats=xrgb8888"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The calls an emulated card can be told to fail.
enum class KmsCall {
    open,
    bus_id,
    master,
    resources,
    connector,
    encoder,
    crtc,
    set_crtc,
    create_dumb,
    map_dumb,
    destroy_dumb,
    add_fb,
    remove_fb,
    flip,
    wait_event,
    handle_event,
    count
};

// The name a CALL has in SPEC and the errno its fault gives by default.
const char* kms_call_name(KmsCall call);
int kms_call_default_errno(KmsCall call);

struct VirtualKmsMode {
    unsigned width = 0, height = 0, refresh = 60;
    bool preferred = false;
    bool lit = false;
};

struct VirtualKmsConnector {
    std::string name;
    std::string status = "connected";   // connected, disconnected, unknown
    std::vector<VirtualKmsMode> modes;  // exactly one preferred when there are any
};

struct VirtualKmsFault {
    KmsCall call = KmsCall::open;
    int err = 0;
    int after = 0;
};

struct VirtualKmsSpec {
    std::vector<VirtualKmsConnector> connectors;
    bool xrgb8888 = true;
    bool rgb565 = true;
    std::string pci;  // DDDD:BB:DD.F; empty: not on PCI
    bool held = false;
    std::vector<VirtualKmsFault> faults;
    std::string log_path;
};

// Parses SPEC. 0 on success; -1 with a one-line reason in *error.
int parse_virtual_kms_spec(const char* text, VirtualKmsSpec* spec, std::string* error);

}  // namespace platform
