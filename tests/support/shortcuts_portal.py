'''A desktop portal that offers global shortcuts and nothing else, for the client's tests.

A python-dbusmock template: python3 -m dbusmock --template shortcuts_portal.py -p '{...}'.
Written from the portal's interface description. Each request answers through a Response
signal on its request path, sent before the method's reply (as a fast portal may do).

Parameters:
  "refuse": true    the subscriber binds none of the shortcuts in the portal's dialog
  "garbage": true   every Response carries values of the wrong types
  "version": v      the interface's version property (default 1; a text for a wrong type)

The interface org.nuv.PortalTest tells what was asked (Calls: one line per call) and presses a
shortcut: Press(id) in the session made last, PressElsewhere(id) in a session of another
program.
'''

import dbus
import dbus.lowlevel
import dbus.service

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.GlobalShortcuts'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
TEST_IFACE = 'org.nuv.PortalTest'
OTHER_SESSION = '/org/freedesktop/portal/desktop/session/1_99/other'

PRESS = ('self.EmitSignal("%s", "Activated", "osta{sv}", [dbus.ObjectPath(%s), args[0], '
         'dbus.UInt64(1), dbus.Dictionary({}, signature="sv")])')


def load(mock, parameters):
    mock.refuse = bool(parameters.get('refuse', False))
    mock.garbage = bool(parameters.get('garbage', False))
    mock.calls = []
    mock.session = '/'
    version = parameters.get('version', 1)
    mock.AddProperties(MAIN_IFACE, {
        'version': dbus.UInt32(version) if isinstance(version, int) else dbus.String(version)})
    mock.AddMethod('org.freedesktop.host.portal.Registry', 'Register', 'sa{sv}', '',
                   'self.calls.append("Register " + args[0])')
    mock.AddMethods(TEST_IFACE, [
        ('Calls', '', 'as', 'ret = dbus.Array(self.calls, signature="s")'),
        ('Press', 's', '', PRESS % (MAIN_IFACE, 'self.session')),
        ('PressElsewhere', 's', '', PRESS % (MAIN_IFACE, '"%s"' % OTHER_SESSION)),
    ])


def _sender_element(sender):
    return sender[1:].replace('.', '_')


def _respond(mock, sender, token, results):
    path = '%s/request/%s/%s' % (MAIN_OBJ, _sender_element(sender), token)
    message = dbus.lowlevel.SignalMessage(path, REQUEST_IFACE, 'Response')
    if mock.garbage:
        message.append('0', 'nonsense', signature='ss')
    else:
        message.append(dbus.UInt32(0), results, signature='ua{sv}')
    mock.connection.send_message(message)
    return dbus.ObjectPath(path)


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    self.calls.append('CreateSession')
    self.session = '%s/session/%s/%s' % (MAIN_OBJ, _sender_element(sender),
                                         options['session_handle_token'])
    return _respond(self, sender, options['handle_token'],
                    {'session_handle': dbus.String(self.session, variant_level=1)})


@dbus.service.method(MAIN_IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o',
                     sender_keyword='sender')
def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
    bound = []
    for shortcut_id, properties in shortcuts:
        self.calls.append('BindShortcuts %s %s %s %s' % (
            session == self.session, shortcut_id, properties.get('description', ''),
            properties.get('preferred_trigger', '')))
        bound.append(dbus.Struct((shortcut_id, dbus.Dictionary(
            {'description': properties.get('description', '')}, signature='sv'))))
    if self.refuse:
        bound = []
    return _respond(self, sender, options['handle_token'],
                    {'shortcuts': dbus.Array(bound, signature='(sa{sv})', variant_level=1)})
