#pragma once
// Fake desktop programs for the hand-off tests (the shared ones of the test support).
#include "FakeDesktop.h"

namespace info_test {

using FakeDesktop = kit::test::FakeDesktop;

}  // namespace info_test
