/*
 * Opens one DRM card for the KMS output, chosen in one of three ways: an empty device name takes
 * the first card with a connected connector, a "pci:" bus id is matched without regard to case,
 * and anything else is opened as a path. find_card walks /dev/dri/card0 to card15, keeps the first
 * card its accept function takes open, closes the rest, and builds the list of cards seen for the
 * error text.
 */
#include "kms/card_choice.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/drm_seam.h"

namespace kms {
namespace {

constexpr int kCardsToTry = 16;  // card numbers need not be contiguous (card0 gone, card1 there)

// A connector that cannot be read is skipped rather than failing the card; one connected connector
// is enough.
bool has_connected_connector(int fd) {
    platform::DrmSeam& drm = platform::drm_seam();
    platform::DrmResources resources;
    if (drm.get_resources(fd, &resources) != 0) return false;
    for (uint32_t id : resources.connectors) {
        platform::DrmConnector connector;
        if (drm.get_connector(fd, id, &connector) == 0 &&
            connector.connection == platform::DrmConnection::connected) {
            return true;
        }
    }
    return false;
}

// Folds only ASCII letters, so "PCI:0000:01:00.0" matches "pci:0000:01:00.0"; other bytes pass
// unchanged.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Tries every card in turn; `accept` says whether to keep one (it stays open) and describes it
// for the list of what exists.
bool find_card(const std::function<bool(int fd, std::string* description)>& accept, OpenCard* card,
               std::string* cards) {
    platform::DrmSeam& drm = platform::drm_seam();
    for (int n = 0; n < kCardsToTry; ++n) {
        std::string path = "/dev/dri/card" + std::to_string(n);
        int fd = drm.open_card(path.c_str());
        if (fd < 0) {
            // A missing card number (ENOENT) is a gap and goes unlisted; any other open failure is
            // listed.
            if (errno != ENOENT) *cards += (cards->empty() ? "" : ", ") + path + " (cannot open)";
            continue;
        }
        std::string description;
        if (accept(fd, &description)) {
            *card = {fd, path};
            return true;
        }
        *cards += (cards->empty() ? "" : ", ") + path;
        if (!description.empty()) *cards += " (" + description + ")";
        drm.close(fd);
    }
    // "none" appears only when no card was opened and none failed with an error other than ENOENT.
    if (cards->empty()) *cards = "none";
    return false;
}

}  // namespace

KmsStatus open_chosen_card(const std::string& device, OpenCard* card, std::string* error) {
    platform::DrmSeam& drm = platform::drm_seam();
    std::string cards;
    if (device.empty()) {
        auto connected = [](int fd, std::string* description) {
            *description = "no connected connector";
            return has_connected_connector(fd);
        };
        if (find_card(connected, card, &cards)) return KmsStatus::ok;
        *error = "no DRM card with a connected connector (cards: " + cards + ")";
        return KmsStatus::not_found;
    }
    if (lower(device).rfind("pci:", 0) == 0) {
        auto on_bus = [&](int fd, std::string* description) {
            std::string bus;
            *description = drm.bus_id(fd, &bus) == 0 ? bus : "not on PCI";
            return lower(bus) == lower(device);
        };
        if (find_card(on_bus, card, &cards)) return KmsStatus::ok;
        *error = "no DRM card on " + device + " (cards: " + cards + ")";
        return KmsStatus::not_found;
    }
    int fd = drm.open_card(device.c_str());
    if (fd >= 0) {
        *card = {fd, device};
        return KmsStatus::ok;
    }
    // errno is saved at once, because building the strings below may change it.
    const int err = errno;
    std::string reason = std::strerror(err);
    if (err != ENOENT) {
        *error = "cannot open DRM card " + device + ": " + reason;
        return KmsStatus::failed;
    }
    // Rejecting every card makes find_card close them all and only gather the list for the
    // message.
    find_card([](int, std::string*) { return false; }, card, &cards);
    *error = "no DRM card " + device + " (cards: " + cards + ")";
    return KmsStatus::not_found;
}

int add_virtual_card(const char* spec, std::string* error) {
    return platform::add_virtual_kms(spec, error);
}

}  // namespace kms
