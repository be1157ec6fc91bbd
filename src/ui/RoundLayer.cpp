/*
 * Recomputes the corner radius from the current height after every sublayer layout.
 */
#include "ui/RoundLayer.h"

void RoundLayer::layoutSublayers() {
    kit::Layer::layoutSublayers();
    setCornerRadius(bounds().height() / 2);
}
