#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/widgets/TextField.h"

namespace kit {

class SearchBar;

// What a search bar tells its delegate.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
    // The search key (the keyboard's return) was pressed.
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
};

// A rounded search field with a magnifier: one line of text, a placeholder, and a search key
// reported to the delegate. Its text may be absent (never set), as the platform's is.
//
// Interface-file properties: "placeholder", "text". Dumps show both.
class SearchBar : public View, private TextFieldDelegate {
public:
    explicit SearchBar(const Rect& frame = {});
    std::string className() const override { return "SearchBar"; }
    KIT_DECLARE_PROPERTIES()

    std::optional<std::string> text() const { return m_hasText ? std::optional(m_field->text()) : std::nullopt; }
    void setText(std::optional<std::string> text);
    std::string placeholder() const { return m_field->placeholder(); }
    void setPlaceholder(std::string placeholder);
    SearchBarDelegate* delegate = nullptr;  // not owned
    // The text field inside (taps focus it; the keyboard types into it).
    const std::shared_ptr<TextField>& textField() const { return m_field; }

    void layoutSubviews() override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    bool shouldChangeCharacters(TextField&, size_t, size_t, const std::string&) override { return true; }
    void textFieldDidBeginEditing(TextField&) override;
    bool textFieldShouldReturn(TextField&) override;
    std::shared_ptr<TextField> m_field;
    bool m_hasText = false;
};

}  // namespace kit
