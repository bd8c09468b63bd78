/*
 * Delivers client events to whichever listeners are subscribed at that moment, and gives each
 * event kind the word used for it outside the program. Subscribe hands out rising ids, and Publish
 * relies on them to call listeners in order.
 */
#include "control/ClientEventFeed.h"

#include <QList>
#include <algorithm>
#include <array>
#include <utility>

namespace nuv::control {
namespace {

const std::array<std::pair<ClientEventKind, const char*>, 12> kNames{{
    {ClientEventKind::Switched, "switched"},
    {ClientEventKind::SwitchFailed, "switchFailed"},
    {ClientEventKind::NoAnswer, "noAnswer"},
    {ClientEventKind::TunnelLost, "tunnelLost"},
    {ClientEventKind::Reconnecting, "reconnecting"},
    {ClientEventKind::Reconnected, "reconnected"},
    {ClientEventKind::LoggedOut, "loggedOut"},
    {ClientEventKind::IpTaken, "ipTaken"},
    {ClientEventKind::IpFreed, "ipFreed"},
    {ClientEventKind::PcAttached, "pcAttached"},
    {ClientEventKind::PcDetached, "pcDetached"},
    {ClientEventKind::OutsideDiffers, "outsideDiffers"},
}};

}  // namespace

QString NameOf(ClientEventKind kind) {
    // A kind without a row in the table yields a null string, so a new enumerator also needs a row
    // and a larger array size.
    for (const auto& [known, name] : kNames)
        if (known == kind) return QString::fromLatin1(name);
    return {};
}

int ClientEventFeed::Subscribe(Listener listener) {
    const int id = nextId_++;
    listeners_.insert(id, std::move(listener));
    return id;
}

void ClientEventFeed::Publish(const ClientEvent& event) {
    // In subscription order; one that left during the delivery hears nothing more.
    QList<int> ids = listeners_.keys();
    // QHash returns its keys in no useful order. Ids only grow, so sorting them restores the order
    // of subscription.
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        // Looked up afresh because an earlier listener may have removed this one.
        const auto it = listeners_.constFind(id);
        if (it == listeners_.cend()) continue;
        const Listener listener = it.value();  // a copy: the listener may unsubscribe itself
        listener(event);
    }
}

}  // namespace nuv::control
