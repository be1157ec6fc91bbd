#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "kit/core/Result.h"

namespace kit {

class ViewController;

// The consent states and form states; the values are the consent SDK's.
enum class ConsentStatus { Unknown = 0, Required = 1, NotRequired = 2, Obtained = 3 };
enum class ConsentFormStatus { Unknown = 0, Available = 1, Unavailable = 2 };

struct ConsentRequestParameters {
    bool tagForUnderAgeOfConsent = false;
};

// A loaded consent form. Presenting it records "consent.form.present" and, as the user's choice,
// sets the consent status from the configuration key "consentChoice" ("obtained" by default,
// "required" to leave it unanswered); the dismissal handler runs on the main queue.
class ConsentForm : public std::enable_shared_from_this<ConsentForm> {
public:
    void present(ViewController& from, std::function<void(std::optional<Error>)> dismissed);
};

// Stand-in for the consent-form SDK. It never touches the network: the update answers from the
// configuration — "consentUpdateError" (a description: the update fails with it), "consentStatus"
// ("required", "notRequired", "obtained"; default "notRequired") and "consentFormAvailable"
// ("true" makes a form available; default none) — and every call is recorded in the service log.
// Completions run on the main queue.
class ConsentInformation {
public:
    static ConsentInformation& shared();
    void requestConsentInfoUpdate(const ConsentRequestParameters& parameters,
                                  std::function<void(std::optional<Error>)> completion);
    ConsentFormStatus formStatus() const { return m_formStatus; }
    ConsentStatus consentStatus() const { return m_consentStatus; }
    void setConsentStatus(ConsentStatus s) { m_consentStatus = s; }
    // Loads the form ("consentFormLoadError" makes it fail with that description).
    static void loadForm(std::function<void(std::shared_ptr<ConsentForm>, std::optional<Error>)> completion);
    // Forgets everything (tests).
    void reset();

private:
    ConsentFormStatus m_formStatus = ConsentFormStatus::Unknown;
    ConsentStatus m_consentStatus = ConsentStatus::Unknown;
};

}  // namespace kit
