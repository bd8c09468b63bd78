#include "tunnel/OvpnOutputLines.h"

#include <array>

namespace nuv {
namespace {

// A phrase, or two parts that must follow each other ("TUN/TAP device tun0 opened").
struct Phrase {
    const char16_t* text;
    const char16_t* then;
    int code;
};

// Order matters: a line with both "VERIFY OK" and "AUTH_FAILED" counts as the certificate
// check, as it always did.
constexpr std::array kPhrases{
    Phrase{u"TCP connection established", nullptr, ovpn::kTcpConnected},
    Phrase{u"VERIFY OK", nullptr, ovpn::kCertificateChecked},
    Phrase{u"Notified TAP-Windows driver", nullptr, ovpn::kTunnelInterface},
    Phrase{u"TUN/TAP device ", u" opened", ovpn::kTunnelInterface},
    Phrase{u"route.exe ADD", nullptr, ovpn::kRouting},
    Phrase{u"net_route_v4_add", nullptr, ovpn::kRouting},
    // Also "Initialization Sequence Completed With Errors": the tunnel is up all the same.
    Phrase{u"Initialization Sequence Completed", nullptr, ovpn::kCompleted},
    Phrase{u"Connection refused", nullptr, ovpn::kRefused},
    Phrase{u"AUTH_FAILED", nullptr, ovpn::kAuthFailed},
    Phrase{u"ERROR:  This version of OpenVPN requires a TAP-Windows driver", nullptr,
           ovpn::kTapDriverTooOld},
    Phrase{u"ERROR: Cannot open TUN/TAP dev", nullptr, ovpn::kTapDriverTooOld},
    // A missing right, which no driver update can mend; the device's other refusals stay
    // with the driver.
    Phrase{u"Cannot ioctl TUNSETIFF", u"Operation not permitted", ovpn::kTunnelDeviceNotPermitted},
    Phrase{u"Cannot ioctl TUNSETIFF", nullptr, ovpn::kTapDriverTooOld},
};

bool Contains(const QString& line, const Phrase& phrase) {
    const QString first = QString::fromUtf16(phrase.text);
    const qsizetype at = line.indexOf(first);
    if (at < 0) return false;
    return !phrase.then || line.indexOf(QString::fromUtf16(phrase.then), at + first.size()) >= 0;
}

// Where the address starts (one character after the phrase) and the character that ends it.
struct AddressLine {
    const char16_t* phrase;
    char16_t end;
};

constexpr std::array kAddressLines{
    AddressLine{u"set a DHCP IP/netmask of", u'/'},
    AddressLine{u"net_addr_v4_add:", u'/'},
    AddressLine{u"net_addr_ptp_v4_add:", u' '},
};

}  // namespace

int ClassifyOvpnLine(const QString& line) {
    for (const Phrase& phrase : kPhrases)
        if (Contains(line, phrase)) return phrase.code;
    return 0;
}

std::optional<QString> TunnelAddressInLine(const QString& line) {
    for (const AddressLine& entry : kAddressLines) {
        const QString phrase = QString::fromUtf16(entry.phrase);
        const qsizetype at = line.indexOf(phrase);
        if (at < 0) continue;
        QString rest = line.mid(at + phrase.size() + 1);
        const qsizetype end = rest.indexOf(QChar(entry.end));
        if (end >= 0) rest.truncate(end);
        return rest.trimmed();
    }
    return std::nullopt;
}

}  // namespace nuv
