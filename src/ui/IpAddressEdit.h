#pragma once

#include <QFrame>
#include <array>

class QLineEdit;

namespace nuv {

// An IPv4 address typed in four fields of 0 to 255 with dots between them, as one control.
// Three digits or a dot move on to the next field; a number above 255 becomes 255. A field left
// empty counts as 0.
class IpAddressEdit final : public QFrame {
    Q_OBJECT

public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // The first octet is the most significant byte.
    void SetAddress(quint32 address);
    // 0 when every field is empty.
    quint32 Address() const;
    // The focus goes to the first field.
    void FocusFirstField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusField(int index);

    std::array<QLineEdit*, 4> fields_{};
};

}  // namespace nuv
