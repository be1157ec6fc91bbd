/*
 * Checks how the listening screens' permission controllers turn system answers into
 * PermissionStatus, that the status hash is the ordinal, and that statuses read from a
 * PermissionList follow the permission store in list order. Requests are answered through the main
 * run loop, so the fixture turns that loop until the callback has run.
 */
#include "listen/PermissionController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unordered_set>

#include "TestSupport.h"
#include "kit/core/Config.h"
#include "kit/core/RunLoop.h"
#include "kit/services/PermissionStore.h"

namespace {

using kit::AudioSessionRecordPermission;
using kit::SpeechRecognizerAuthorizationStatus;

// The granted and denied codes each have their own status; the zero code and the restricted one
// both read as undetermined, like the undetermined code itself.
TEST(PermissionStatusTable, Microphone) {
    const std::pair<std::uint32_t, PermissionStatus> table[] = {
        {0x67726e74 /* 'grnt' */, PermissionStatus::granted},      {0x64656e79 /* 'deny' */, PermissionStatus::denied},
        {0x756e6474 /* 'undt' */, PermissionStatus::undetermined}, {0, PermissionStatus::undetermined},
        {0x72737472 /* 'rstr' */, PermissionStatus::undetermined},
    };
    // Printed in hex on failure, so a wrong entry shows the same code as the table.
    for (auto [code, status] : table)
        EXPECT_EQ(MicrophonePermissionController::status(static_cast<AudioSessionRecordPermission>(code)), status)
            << std::hex << code;
}

// The table is indexed by the raw value: raws 1 and 2 both read as denied, 3 as granted, and 0 and
// 4 as undetermined.
TEST(PermissionStatusTable, SpeechRecognition) {
    const PermissionStatus table[] = {PermissionStatus::undetermined, PermissionStatus::denied,
                                      PermissionStatus::denied, PermissionStatus::granted,
                                      PermissionStatus::undetermined};
    for (int raw = 0; raw <= 4; ++raw)
        EXPECT_EQ(SpeechRecognitionPermissionController::status(static_cast<SpeechRecognizerAuthorizationStatus>(raw)),
                  table[raw])
            << raw;
}

// Three distinct statuses must give three set entries, and undetermined's hash is its ordinal, 2.
TEST(PermissionStatusTable, HashIsTheOrdinal) {
    std::unordered_set<PermissionStatus, PermissionStatusHash> set{PermissionStatus::granted, PermissionStatus::denied,
                                                                   PermissionStatus::undetermined};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(PermissionStatusHash{}(PermissionStatus::undetermined), 2u);
}

// The list holds the microphone controller first and the speech recognition one second, which is
// the order permissionStatuses reports.
class PermissionControllerTest : public kit::test::KitTest {
protected:
    PermissionList list{std::make_shared<MicrophonePermissionController>(),
                        std::make_shared<SpeechRecognitionPermissionController>()};
    // The answer starts at -1 as "not yet" and the loop stops once it is zero or more; the
    // callback may only run from the main loop, so it is turned for up to 5 seconds.
    PermissionStatus request(const PermissionController& c) {
        std::atomic<int> answer{-1};
        c.requestPermission([&](PermissionStatus s) { answer = static_cast<int>(s); });
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return answer.load() >= 0; }, 5));
        return static_cast<PermissionStatus>(answer.load());
    }
};

// The "permissionPrompts" setting decides how a request is answered, here a refusal.
TEST_F(PermissionControllerTest, StatusesFollowTheSystemInListOrder) {
    kit::Config::shared().set("permissionPrompts", "deny");
    // An empty list reads as an empty vector, not as an error.
    EXPECT_TRUE(permissionStatuses({}).empty());
    EXPECT_EQ(permissionStatuses(list),
              (std::vector<PermissionStatus>{PermissionStatus::undetermined, PermissionStatus::undetermined}));
    // Only the requested entry changes: the speech entry stays undetermined.
    EXPECT_EQ(request(*list[0]), PermissionStatus::denied);
    EXPECT_EQ(permissionStatuses(list),
              (std::vector<PermissionStatus>{PermissionStatus::denied, PermissionStatus::undetermined}));
    kit::PermissionStore::shared().reset();  // the next run: the answer was kept
    kit::Config::shared().set("permissionPrompts", "allow");
    // With the store reset and prompts set to allow, the second controller is asked and granted.
    EXPECT_EQ(request(*list[1]), PermissionStatus::granted);
    // A change on the privacy page shows on the next read.
    kit::PermissionStore::shared().set(kit::PermissionKind::Microphone, kit::PermissionState::Granted);
    // A restricted speech permission reads as denied, as raw 1 and 2 do in the table above.
    kit::PermissionStore::shared().set(kit::PermissionKind::SpeechRecognition, kit::PermissionState::Restricted);
    EXPECT_EQ(permissionStatuses(list),
              (std::vector<PermissionStatus>{PermissionStatus::granted, PermissionStatus::denied}));
}

}  // namespace
