/*
 * Binds one global shortcut through the desktop portal over D-Bus and reports presses and refusals
 * to the handlers of the base class. Bind asks for a session, OnResponse takes the session's
 * handle and has BindInSession ask for the shortcut, and a second OnResponse confirms it; from
 * then on OnActivated passes presses on. Three fields carry this between calls: step_ tells which
 * answer is due, request_ is the path it must come from, and session_ is the open session. Method
 * calls block for a short time, but their outcome arrives as a signal, so an event loop must run.
 * Failed steps end in Fail, which resets everything before it reports.
 */
#include "platform/GlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace nuv {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Requests and sessions are objects with paths of their own, so Response and Close belong to these
// interfaces and not to the one for shortcuts.
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
// The portal answers its methods at once (a dialog comes before the Response, not the
// reply); a portal that hangs must not hold the window for long.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

// One shortcut as the portal takes and gives it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace nuv

// Lets a QVariant hold the type, which BindInSession needs to pass its list as a call argument.
// The macro has to stand in the global namespace, hence the break in nuv.
Q_DECLARE_METATYPE(nuv::PortalShortcut)

namespace nuv {

// The order written here is the wire order, the id and then its properties, and the reading
// operator below must match it. Qt also derives the D-Bus signature from this operator.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

namespace {

// The list needs a registration besides that of its element; without it Qt cannot marshal the
// shortcuts argument of BindShortcuts.
void RegisterTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

// A D-Bus value of `signature` inside a variant; nullopt for any other value.
std::optional<QDBusArgument> ArgumentOf(const QVariant& value, const char* signature) {
    // Qt leaves compound values it has not decoded as a QDBusArgument. The signature is checked
    // before anything is extracted, because reading with the wrong type yields no usable value and
    // no clear error.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String(signature)) return std::nullopt;
    return argument;
}

// "/", or "/" followed by elements of letters, digits and "_" joined by "/".
bool IsObjectPath(const QString& path) {
    if (path == u"/") return true;
    if (!path.startsWith(u'/') || path.endsWith(u'/')) return false;
    for (const QString& element : path.mid(1).split(u'/')) {
        if (element.isEmpty()) return false;
        for (QChar c : element)
            if (!(c.isDigit() || c == u'_' || (c.unicode() < 128 && c.isLetter()))) return false;
    }
    return true;
}

// Takes a handle sent either as an object path or as a plain string. Other types give an empty
// string, which IsObjectPath rejects, so callers need no separate type check.
QString PathOrString(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>()) return value.toString();
    return {};
}

}  // namespace

// The Get call of D-Bus properties wraps its value in a variant, so two layers are opened and the
// type is checked at each.
std::optional<quint32> ParsePortalVersion(const QVariantList& arguments) {
    if (arguments.size() != 1 || arguments[0].metaType() != QMetaType::fromType<QDBusVariant>())
        return std::nullopt;
    const QVariant version = arguments[0].value<QDBusVariant>().variant();
    if (version.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
    return version.toUInt();
}

std::optional<PortalResponse> ParsePortalResponse(const QVariantList& arguments) {
    if (arguments.size() != 2 || arguments[0].metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    PortalResponse response;
    response.code = arguments[0].toUInt();
    // The map can come already decoded or still as a raw argument; both forms are accepted, and
    // anything else makes the whole response invalid.
    if (arguments[1].metaType() == QMetaType::fromType<QVariantMap>()) {
        response.results = arguments[1].toMap();
    } else if (const auto results = ArgumentOf(arguments[1], "a{sv}")) {
        *results >> response.results;
    } else {
        return std::nullopt;
    }
    return response;
}

QString SessionHandleOf(const QVariantMap& results) {
    const QString handle = PathOrString(results.value(QStringLiteral("session_handle")));
    // "/" is a valid object path but cannot be a session. The empty result makes OnResponse treat
    // the session as refused.
    return IsObjectPath(handle) && handle != u"/" ? handle : QString();
}

// nullopt means the results hold no readable shortcut list; an empty list means the portal
// answered and bound nothing.
std::optional<QStringList> BoundShortcutIds(const QVariantMap& results) {
    const auto shortcuts = ArgumentOf(results.value(QStringLiteral("shortcuts")), "a(sa{sv})");
    if (!shortcuts) return std::nullopt;
    QStringList ids;
    for (const PortalShortcut& shortcut : qdbus_cast<QList<PortalShortcut>>(*shortcuts))
        ids << shortcut.id;
    return ids;
}

std::optional<std::pair<QString, QString>> ParseActivation(const QVariantList& arguments) {
    // Only the session and the shortcut id are read, so further arguments of the signal are
    // allowed and ignored.
    if (arguments.size() < 2 || arguments[1].metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString session = PathOrString(arguments[0]);
    if (!IsObjectPath(session)) return std::nullopt;
    return std::make_pair(session, arguments[1].toString());
}

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QString appId)
    : bus_(std::move(bus)), appId_(std::move(appId)) {
    // Must happen before the first BindShortcuts call or response that carries a shortcut list.
    RegisterTypes();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    // Closes the session without calling the refusal handler.
    Unbind();
}

bool GlobalShortcutsPortal::IsAvailable() {
    if (!bus_.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // Blocks the caller until the reply or the timeout; an error reply, as from a desktop without
    // this portal, counts as not available.
    const QDBusMessage reply = bus_.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    const std::optional<quint32> version = ParsePortalVersion(reply.arguments());
    return version && *version >= 1;
}

void GlobalShortcutsPortal::Subscribe() {
    // The connections outlast a single bind. Signals of ended binds can still arrive, and the
    // slots sort them out by request_, step_ and session_.
    if (subscribed_) return;
    // Any request path: the one awaited is compared in the slot.
    subscribed_ = bus_.connect(kService, QString(), kRequestInterface, QStringLiteral("Response"),
                               this, SLOT(OnResponse(QDBusMessage))) &&
                  bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                               SLOT(OnActivated(QDBusMessage)));
}

void GlobalShortcutsPortal::RegisterAppId() {
    // Portals before the host registry do not know the call; they take the id from the
    // process instead, so a failure here changes nothing.
    if (registered_ || appId_.isEmpty()) return;
    // Set before the call and whatever its result, so a portal that does not know the method or
    // hangs costs this wait once and not at every bind.
    registered_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRegistryInterface,
                                                       QStringLiteral("Register"));
    call << appId_ << QVariantMap();
    bus_.call(call, QDBus::Block, kCallTimeoutMs);
}

// Counts up for the life of the object, so no request path is used twice and a late Response to an
// earlier request cannot pass for the current one. The first bind uses nuvclient1 for its request,
// nuvclient2 for the session and nuvclient3 for BindShortcuts.
QString GlobalShortcutsPortal::NextToken() {
    return QStringLiteral("nuvclient%1").arg(++tokens_);
}

// Builds the path the portal derives from the caller's bus name and token. The bus name ":1.42"
// loses its colon and becomes "1_42", so token nuvclient1 gives
// /org/freedesktop/portal/desktop/request/1_42/nuvclient1.
QString GlobalShortcutsPortal::RequestPath(const QString& token) const {
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    return kPath + QStringLiteral("/request/") + sender + u'/' + token;
}

// True means only that the portal accepted the request; whether it succeeded is told by
// OnResponse. On false request_ may still be set, and the callers clear it through Fail.
bool GlobalShortcutsPortal::StartRequest(const QString& method, const QVariantList& arguments,
                                         const QString& token) {
    // Awaited before the call: the portal may send the Response before its reply.
    request_ = RequestPath(token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    const QString handle = PathOrString(reply.arguments().front());
    if (!IsObjectPath(handle)) return false;
    // Old portals ignore the token and name the request themselves.
    request_ = handle;
    return true;
}

void GlobalShortcutsPortal::Bind(const QString& id, const QString& description,
                                 const QString& preferredTrigger) {
    Unbind();
    // Kept in members because BindInSession needs them only after the session's Response has come.
    shortcutId_ = id;
    description_ = description;
    trigger_ = preferredTrigger;
    if (!bus_.isConnected()) {
        // The refusal handler runs inside Bind here, and also when CreateSession fails at once, so
        // a caller must be ready for it before Bind returns.
        Fail();
        return;
    }
    Subscribe();
    RegisterAppId();
    const QString token = NextToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), NextToken()}};
    // Set before the request goes out, since OnResponse decides by step_ what an answer means.
    step_ = Step::CreatingSession;
    if (!StartRequest(QStringLiteral("CreateSession"), {options}, token)) Fail();
}

void GlobalShortcutsPortal::BindInSession() {
    QVariantMap properties{{QStringLiteral("description"), description_}};
    // Without a preferred key the property is left out instead of being sent empty.
    if (!trigger_.isEmpty()) properties.insert(QStringLiteral("preferred_trigger"), trigger_);
    const QList<PortalShortcut> shortcuts{{shortcutId_, properties}};
    const QString token = NextToken();
    step_ = Step::Binding;
    if (!StartRequest(
            QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
             QString(), QVariantMap{{QStringLiteral("handle_token"), token}}},
            token))
        Fail();
}

void GlobalShortcutsPortal::OnResponse(const QDBusMessage& message) {
    // The subscription covers every request path, so Responses to other or abandoned requests end
    // here. An empty request_ means that none is awaited.
    if (request_.isEmpty() || message.path() != request_) return;
    // Cleared before the answer is handled: a repeated Response is then ignored, and BindInSession
    // can store its own request path, which a later clear would wipe out.
    request_.clear();
    const std::optional<PortalResponse> response = ParsePortalResponse(message.arguments());
    // Code 0 is the portal's only success; a cancelled dialog and other endings have other codes
    // and all count as a refusal.
    if (!response || response->code != 0) {
        Fail();
        return;
    }
    if (step_ == Step::CreatingSession) {
        session_ = SessionHandleOf(response->results);
        if (session_.isEmpty())
            Fail();
        else
            BindInSession();
    } else if (step_ == Step::Binding) {
        // The subscriber may bind none of the shortcuts asked for: that is a refusal.
        const std::optional<QStringList> bound = BoundShortcutIds(response->results);
        if (bound && bound->contains(shortcutId_))
            step_ = Step::Bound;
        else
            Fail();
    }
}

void GlobalShortcutsPortal::OnActivated(const QDBusMessage& message) {
    // Presses count only after the portal has confirmed the shortcut.
    if (step_ != Step::Bound) return;
    const auto activation = ParseActivation(message.arguments());
    // The signal names its session, so a press that belongs to an earlier one is dropped.
    if (activation && activation->first == session_) Activated(activation->second);
}

void GlobalShortcutsPortal::Unbind() {
    if (!session_.isEmpty()) {
        // Sent without waiting for a reply, so ending a session never blocks. It needs session_,
        // which is cleared only afterwards.
        bus_.send(QDBusMessage::createMethodCall(kService, session_, kSessionInterface,
                                                 QStringLiteral("Close")));
    }
    session_.clear();
    // Makes OnResponse ignore an answer still on its way, so an abandoned bind cannot come back to
    // life.
    request_.clear();
    step_ = Step::Idle;
}

void GlobalShortcutsPortal::Fail() {
    // Cleaned up first: the handler may bind again at once.
    Unbind();
    // Stays the last step, and callers of Fail must not touch the state afterwards, because the
    // handler may already have started a new bind.
    Refused();
}

}  // namespace nuv
