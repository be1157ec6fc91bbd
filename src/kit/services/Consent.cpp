/*
 * Answers consent queries from configuration keys and keeps the results in one shared
 * ConsentInformation instance. ConsentForm::present writes its choice into that same instance. An
 * update either fails with the "consentUpdateError" text, leaving the stored statuses as they
 * were, or sets both the consent status and the form status. loadForm delivers a new form unless
 * "consentFormLoadError" is set. Each call records a line in the service log and posts its
 * completion to the main queue, never running it inline.
 */
#include "kit/services/Consent.h"

#include "kit/core/Config.h"
#include "kit/core/Dispatch.h"
#include "kit/core/ProcessState.h"
#include "kit/services/ServiceLog.h"

namespace kit {

// The reset hook is registered once, when the instance is first used, so a process reset returns
// both statuses to Unknown.
ConsentInformation& ConsentInformation::shared() {
    static ConsentInformation instance;
    static const bool registered = registerProcessReset([] { instance.reset(); });
    (void)registered;
    return instance;
}

void ConsentInformation::reset() {
    m_formStatus = ConsentFormStatus::Unknown;
    m_consentStatus = ConsentStatus::Unknown;
}

void ConsentInformation::requestConsentInfoUpdate(const ConsentRequestParameters& parameters,
                                                  std::function<void(std::optional<Error>)> completion) {
    ServiceLog::shared().record(std::string("consent.update underAge=") +
                                (parameters.tagForUnderAgeOfConsent ? "true" : "false"));
    auto& config = Config::shared();
    std::optional<Error> error;
    // On failure neither status is touched, so values from an earlier successful update remain
    // readable.
    if (auto e = config.get("consentUpdateError"); !e.empty()) {
        error = Error{e};
    } else {
        auto s = config.get("consentStatus", "notRequired");
        // Any value other than "required" or "obtained", an unknown one included, becomes
        // NotRequired.
        m_consentStatus = s == "required"   ? ConsentStatus::Required
                          : s == "obtained" ? ConsentStatus::Obtained
                                            : ConsentStatus::NotRequired;
        // Only the exact text "true" makes a form available; anything else, absence included,
        // gives Unavailable.
        m_formStatus = config.get("consentFormAvailable") == "true" ? ConsentFormStatus::Available
                                                                    : ConsentFormStatus::Unavailable;
    }
    DispatchQueue::main().async([completion = std::move(completion), error] {
        if (completion) completion(error);
    });
}

void ConsentInformation::loadForm(std::function<void(std::shared_ptr<ConsentForm>, std::optional<Error>)> completion) {
    ServiceLog::shared().record("consent.form.load");
    std::shared_ptr<ConsentForm> form;
    std::optional<Error> error;
    // Exactly one of form and error is set, so the completion receives either a form or an error.
    if (auto e = Config::shared().get("consentFormLoadError"); !e.empty())
        error = Error{e};
    else
        form = std::make_shared<ConsentForm>();
    DispatchQueue::main().async([completion = std::move(completion), form, error] {
        if (completion) completion(form, error);
    });
}

void ConsentForm::present(ViewController&, std::function<void(std::optional<Error>)> dismissed) {
    ServiceLog::shared().record("consent.form.present");
    // Every choice except "required" counts as Obtained. The view controller is not used, and the
    // dismissal handler never receives an error.
    auto choice = Config::shared().get("consentChoice", "obtained");
    ConsentInformation::shared().setConsentStatus(choice == "required" ? ConsentStatus::Required
                                                                       : ConsentStatus::Obtained);
    DispatchQueue::main().async([dismissed = std::move(dismissed)] {
        if (dismissed) dismissed(std::nullopt);
    });
}

}  // namespace kit
