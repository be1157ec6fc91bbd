#include "Images.h"
namespace gen {
std::vector<ImageSpec> talkImages() { return {}; }
std::vector<ImageSpec> spiritImages() { return {}; }
std::vector<ImageSpec> otherImages() { return {}; }
}
