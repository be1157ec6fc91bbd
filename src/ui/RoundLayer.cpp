#include "ui/RoundLayer.h"

void RoundLayer::layoutSublayers() {
    kit::Layer::layoutSublayers();
    cornerRadius = bounds().height() / 2;
    markDirty();
}
