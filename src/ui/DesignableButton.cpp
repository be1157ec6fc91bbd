/*
 * Registers a kit::Button subclass that interface files can name.
 */
#include "ui/DesignableButton.h"

#include "kit/ui/Storyboard.h"

KIT_REGISTER_VIEW(DesignableButton);
