#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv {

// Identifiers of the report window's controls (dialog 175): the vocabulary between its logic
// and its view.
namespace report_ids {
inline constexpr int kSendButton = 1;
inline constexpr int kCancelButton = 2;
inline constexpr int kAddress = 1089;
inline constexpr int kReason = 1041;
// The four categories, in their order: site, game, marketing, other.
inline constexpr int kFirstCategoryRadio = 1090;
inline constexpr int kLastCategoryRadio = 1093;
}  // namespace report_ids

// The bad-IP report window as its logic sees it. The program implements it with widgets;
// tests record what the logic asked for.
class NotifyIpView {
public:
    virtual ~NotifyIpView() = default;

    // The address control: four fields, the first octet in the most significant byte. A field
    // left empty reads as 0, so all four empty read as 0.
    virtual void SetAddress(quint32 address) = 0;
    virtual quint32 Address() const = 0;
    virtual void SetText(int id, const QString& text) = 0;
    virtual QString Text(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void SetFocus(int id) = 0;
    // Closes the window; its modal run returns the result.
    virtual void EndDialog(int result) = 0;
};

}  // namespace nuv
