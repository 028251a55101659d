'''Stands in for polkitd on a private bus, and asks what polkitd asks before it
answers: the subject must be one polkitd can read (a system-bus-name subject's
name a plain string in its variant), the action must be declared in one of the
policy files it was given, and a caller that asks about a subject of another
user, or passes details, must be root or an owner of the action (the
action's "org.freedesktop.policykit.owner" annotation). Only then does the
mock's own list of allowed actions decide, as python3-dbusmock's polkitd
template does; its control methods are the same, so tests drive either alike.
Unlike polkitd it gives a root subject no blanket yes, so that a test running
as root can still meet a polkit that refuses.

Loaded by python3-dbusmock as a local template with the parameters
  policies: the policy files whose actions exist (paths),
  users:    user names as this stand-in's machine knows them ({name: uid}),
            tried before the real user database,
  trusted:  uids treated as root (default [0]).
'''

import os
import pwd
import time
import xml.etree.ElementTree as ElementTree

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.PolicyKit1'
MAIN_OBJ = '/org/freedesktop/PolicyKit1/Authority'
MAIN_IFACE = 'org.freedesktop.PolicyKit1.Authority'
SYSTEM_BUS = True

ERROR_FAILED = 'org.freedesktop.PolicyKit1.Error.Failed'
ERROR_NOT_AUTHORIZED = 'org.freedesktop.PolicyKit1.Error.NotAuthorized'
OWNER_KEY = 'org.freedesktop.policykit.owner'


class PolkitError(dbus.exceptions.DBusException):
    def __init__(self, name, message):
        super().__init__(message, name=name)


def _read_policies(paths):
    '''{action id: [owner identity strings]} for every action the files declare.'''
    actions = {}
    for path in paths:
        for action in ElementTree.parse(str(path)).getroot().iter('action'):
            owners = []
            for annotation in action.iter('annotate'):
                if annotation.get('key') == OWNER_KEY and annotation.text:
                    owners.extend(annotation.text.split())
            actions[action.get('id')] = owners
    return actions


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE,
                       dbus.Dictionary({
                           'BackendName': 'js',
                           'BackendVersion': '122',
                           'BackendFeatures': dbus.UInt32(1, variant_level=1),
                       }, signature='sv'))
    mock.actions = _read_policies(parameters.get('policies', []))
    mock.users = {str(name): int(uid) for name, uid in dict(parameters.get('users', {})).items()}
    mock.trusted = [int(uid) for uid in parameters.get('trusted', [0])]
    mock.allow_unknown = False
    mock.allowed = []
    mock.delay = 0
    mock.simulate_hang = False
    mock.hanging_actions = []
    mock.hanging_calls = []


def _uid_of_user(mock, name):
    if name in mock.users:
        return mock.users[name]
    try:
        return pwd.getpwnam(name).pw_uid
    except KeyError:
        return None


def _owner_uids(mock, action_id):
    uids = set()
    for identity in mock.actions.get(action_id, []):
        kind, _, value = identity.partition(':')
        if kind != 'unix-user':
            continue
        uid = int(value) if value.isdigit() else _uid_of_user(mock, value)
        if uid is not None:
            uids.add(uid)
    return uids


def _bus_driver(mock):
    return dbus.Interface(mock.connection.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus'),
                          'org.freedesktop.DBus')


def _uid_of_bus_name(mock, name):
    try:
        return int(_bus_driver(mock).GetConnectionUnixUser(name))
    except dbus.exceptions.DBusException as e:
        raise PolkitError(ERROR_FAILED, f'Error getting user for subject: {e.get_dbus_message()}') from e


def _uid_of_subject(mock, subject):
    '''As polkitd reads a subject: its kind, then each key with the type it must have.'''
    kind, fields = subject
    if kind == 'system-bus-name':
        name = fields.get('name')
        if name is None:
            raise PolkitError(ERROR_FAILED, 'Error getting subject: Did not find key `name\' '
                                            'in system-bus-name subject')
        # dbus-python counts the variants around a value: one is the map's own.
        if not isinstance(name, dbus.String) or name.variant_level != 1:
            raise PolkitError(ERROR_FAILED, 'Error getting subject: Error parsing system-bus-name subject: '
                                            'Value for key `name\' found but is of type '
                                            f'{"v" if getattr(name, "variant_level", 0) > 1 else "not s"}')
        return _uid_of_bus_name(mock, str(name))
    if kind == 'unix-process':
        pid = fields.get('pid')
        start = fields.get('start-time')
        if not isinstance(pid, dbus.UInt32) or not isinstance(start, dbus.UInt64):
            raise PolkitError(ERROR_FAILED, 'Error getting subject: Error parsing unix-process subject')
        try:
            return os.stat(f'/proc/{int(pid)}').st_uid
        except OSError as e:
            raise PolkitError(ERROR_FAILED, f'Error getting user for subject: {e}') from e
    raise PolkitError(ERROR_FAILED, f'Error getting subject: Unknown subject kind `{kind}\'')


@dbus.service.method(MAIN_IFACE,
                     in_signature='(sa{sv})sa{ss}us',
                     out_signature='(bba{ss})',
                     sender_keyword='sender',
                     async_callbacks=('ok_cb', 'err_cb'))
def CheckAuthorization(self, subject, action_id, details, _flags, _cancellation_id, ok_cb, err_cb, sender=None):
    try:
        caller = _uid_of_bus_name(self, sender)
        owner = _uid_of_subject(self, subject)
        if owner != caller or len(details) > 0:
            if caller not in self.trusted and caller not in _owner_uids(self, action_id):
                if len(details) > 0:
                    raise PolkitError(ERROR_NOT_AUTHORIZED,
                                      'Only trusted callers (e.g. uid 0 or an action owner) can use '
                                      'CheckAuthorization() and pass details')
                raise PolkitError(ERROR_NOT_AUTHORIZED,
                                  'Only trusted callers (e.g. uid 0 or an action owner) can use '
                                  'CheckAuthorization() for subjects belonging to other identities')
        if action_id not in self.actions:
            raise PolkitError(ERROR_FAILED, f'Action {action_id} is not registered')
    except PolkitError as e:
        err_cb(e)
        return

    time.sleep(self.delay)
    allowed = action_id in self.allowed or self.allow_unknown
    ret = (allowed, False, dbus.Dictionary({}, signature='ss'))
    if self.simulate_hang or action_id in self.hanging_actions:
        self.hanging_calls.append((ok_cb, ret))
    else:
        ok_cb(ret)


@dbus.service.method(MAIN_IFACE, in_signature='(sa{sv})ss')
def RegisterAuthenticationAgent(_self, _subject, _locale, _object_path):
    pass


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def AllowUnknown(self, default):
    '''Whether actions not named by SetAllowed() are allowed too.'''
    self.allow_unknown = default


@dbus.service.method(MOCK_IFACE, in_signature='as', out_signature='')
def SetAllowed(self, actions):
    '''The actions a subject that may be asked about is allowed.'''
    self.allowed = actions


@dbus.service.method(MOCK_IFACE, in_signature='d', out_signature='')
def SetDelay(self, delay):
    self.delay = delay


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SimulateHang(self, hang):
    '''CheckAuthorization() answers only once ReleaseHangingCalls() is called.'''
    self.simulate_hang = hang


@dbus.service.method(MOCK_IFACE, in_signature='as', out_signature='')
def SimulateHangActions(self, actions):
    self.hanging_actions = actions


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def ReleaseHangingCalls(self):
    for (cb, ret) in self.hanging_calls:
        cb(ret)
    self.hanging_calls = []


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def HaveHangingCalls(self):
    return len(self.hanging_calls) > 0
