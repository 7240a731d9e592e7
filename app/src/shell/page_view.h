#pragma once

#include <span>

#include "page_assets.h"

namespace velloran {

class PageBridge;
class WidgetWindow;

// Gives `window` a private page served from the embedded `assets`, with the bridge injected
// before the page's own scripts, and opens "/index.html". Main thread only.
void load_page(WidgetWindow& window, PageBridge& bridge, std::span<const PageAsset> assets);

}  // namespace velloran
