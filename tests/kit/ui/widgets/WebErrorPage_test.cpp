#include "kit/ui/widgets/WebErrorPage.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

// A failed load shows a short page of its own kind, with the address escaped and wrapped.
TEST(WebErrorPage, EachFailureGetsAShortReadablePage) {
    struct Case {
        std::string url;
        WebLoadFailure failure;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"file:///usr/share/umbrascope/VeilvoxVideos.html/privacy-policy.htmlghost",
         WebLoadFailure::NotAvailableOffline, "Page Not Available Offline"},
        {"HTTPS://no-such-host.invalid/", WebLoadFailure::Unreachable, "Page Cannot Be Reached"},
        {"http://127.0.0.1:1/", WebLoadFailure::Unreachable, "Page Cannot Be Reached"},
        {"ftp://example.org/x", WebLoadFailure::Other, "Page Cannot Be Shown"},
        {"", WebLoadFailure::Other, "Page Cannot Be Shown"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(webLoadFailureFor(c.url), c.failure);
        auto page = webErrorPage(c.url, c.failure);
        EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos);
        EXPECT_NE(page.find("<h1>" + c.title + "</h1>"), std::string::npos);
        EXPECT_NE(page.find("overflow-wrap:anywhere"), std::string::npos) << "a long address wraps";
        EXPECT_EQ(page.find("Error opening file"), std::string::npos);
    }
    // A searched text is part of the address: it never becomes markup.
    auto page = webErrorPage("file:///p.html/privacy-policy.html<script>alert('x')</script>&",
                             WebLoadFailure::NotAvailableOffline);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;"), std::string::npos);
}

}  // namespace
}  // namespace kit
