/*
 * Reads the connected source's sample aspect ratio and rotation from its format.
 */
#include "runtime/item_shape.h"

#include "media/media_state.h"

item_shape output_media_item_shape() {
    const media_state& m = media();
    // No source: the defaults, 1:1 samples and no rotation.
    if (!m.source) return item_shape{};
    const source_format& f = m.source->format();
    return item_shape{f.sar_num, f.sar_den, f.rotation};
}
